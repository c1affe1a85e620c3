// A cashier at the till, played from a seeded random source through the point-of-sale store's
// own actions: items from the catalogue (options chosen when the item has some), quantities,
// discounts and taxes, a customer picked or created offline, then the tenders through the
// payment dialog's logic, split over one to three accounts with change.
import type { Database } from "../bridge";
import { routeChoice } from "../pos/cart/cart";
import { offeredDiscounts } from "../pos/cart/offers";
import { configuredLine, groupBounds, toggleOption, type OptionSelection } from "../pos/cart/options";
import { cartTotals } from "../pos/cart/pricing";
import type { PosTreasuryAccount } from "../pos/cart/types";
import type { MenuGroup } from "../pos/catalogue/types";
import { offeredAccounts, openPayment, paymentReducer, paymentView, pressMain } from "../pos/checkout/payment";
import type { PaymentEntry } from "../pos/checkout/types";
import { createCustomer } from "../pos/customers/create";
import type { PosStore } from "../pos/posStore";
import type { Random } from "./random";

export const MAX_LINES = 8;

function chooseOptions(menus: readonly MenuGroup[], random: Random): OptionSelection {
  let selection: OptionSelection = {};
  for (const group of menus) {
    const { min, max } = groupBounds(group);
    const wanted = random.int(min, Math.min(max, group.options.length));
    for (let tries = 0; (selection[group.id]?.length ?? 0) < wanted && tries < 20; tries++) {
      selection = toggleOption(selection, group, random.pick(group.options).id);
    }
  }
  return selection;
}

/** Fills the (possibly already started) cart: lines, offers and sometimes a customer. */
export async function ringUp(pos: PosStore, db: Database, random: Random): Promise<void> {
  const state = pos.getState();
  const companyId = state.companyId!;
  const sellable = state.items.filter((item) => routeChoice(item, state.flags) !== "professional" && item.price > 0);
  if (sellable.length === 0) throw new Error("no item to sell in this shop");
  const lines = random.int(1, MAX_LINES);
  for (let added = 0, tries = 0; added < lines && tries < lines * 4; tries++) {
    const item = random.pick(sellable);
    const route = pos.getState().chooseItem(item, "tile");
    if (route === "dialog") {
      const ok = pos.getState().addCartLine(configuredLine(item, chooseOptions(item.menus, random)));
      pos.getState().cancelPending();
      if (!ok) continue;
    } else if (route === "refused") {
      continue;
    }
    added++;
    if (random.chance(0.2)) {
      const first = pos.getState().cart.items[0];
      for (let more = random.int(1, 2); first && more > 0; more--) pos.getState().changeQuantity(first.id, 1);
    }
  }

  const { cart, reference } = pos.getState();
  const subtotal = cart.items.reduce((sum, line) => sum + line.price * line.quantity, 0);
  const discounts = offeredDiscounts(reference.discounts, cart.shopId);
  // A fixed discount above a small cart would leave nothing to pay.
  if (discounts.length > 0 && subtotal >= 20_000 && random.chance(0.25)) pos.getState().toggleDiscount(random.pick(discounts).id);
  if (reference.taxes.length > 0 && random.chance(0.2)) pos.getState().toggleTax(random.pick(reference.taxes).id);

  if (pos.getState().cart.customer === null) {
    if (reference.customers.length > 0 && random.chance(0.15)) {
      pos.getState().setCustomer(random.pick(reference.customers));
    } else if (random.chance(0.05)) {
      const fields = { name: `Client de passage ${random.int(1000, 9999)}`, email: "", phone: `6${random.int(10_000_000, 99_999_999)}` };
      // A storage fault refuses the new customer: the sale goes on without one, as at the till.
      const customer = await createCustomer(db, companyId, fields).catch(() => null);
      if (customer) {
        pos.getState().addCustomers([customer], "first");
        pos.getState().setCustomer(customer);
      }
    }
  }
}

/** The tenders the payment dialog would record for this cart's total. */
export function payFor(pos: PosStore, random: Random): PaymentEntry[] {
  const { cart, reference } = pos.getState();
  const total = cartTotals(cart, reference).total;
  const offered = offeredAccounts(reference.treasuryAccounts, cart.shopId);
  if (offered.length === 0) throw new Error("no treasury account for this shop");
  const count = random.int(1, 3);
  let state = paymentReducer(openPayment(total, offered, null), { type: "print", on: false });
  for (let step = 0; step < 5; step++) {
    const view = paymentView(state, total);
    const account: PosTreasuryAccount = random.pick(offered);
    state = paymentReducer(state, { type: "select", accountId: account.id });
    const last = state.tenders.length >= count - 1 || view.remaining < 2;
    let amount: number;
    if (!last) {
      amount = Math.max(1, Math.floor(view.remaining * (0.2 + 0.5 * random.next())));
      state = paymentReducer(state, { type: "split", on: true });
    } else if (account.type === "cash" && random.chance(0.6)) {
      amount = Math.ceil((view.remaining + 1) / 1000) * 1000; // a note handed over, change given
    } else {
      amount = view.remaining;
    }
    state = paymentReducer(state, { type: "amount", text: String(amount) });
    const press = pressMain(state, total, account);
    if (press.kind === "complete") return press.tenders;
    state = press.state;
  }
  throw new Error(`the payment of ${total} did not complete`);
}
