// A sale's journal records, stored by createSale through the real host in the sale's own batch.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { freshDatabase, rows } from "../../sync/handlers/test-support";
import { cartTotals } from "../cart/pricing";
import { cartWith, line } from "../cart/test-support";
import type { PosDiscount, PosTax } from "../cart/types";
import { ulid } from "../ids";
import { chainFault, freshDeviceCode, journalRows } from "../journal/test-support";
import { createSale, type SaleInput } from "./createSale";
import { ratesOf } from "./saleRecord";
import { momo, tender } from "./test-support";

const T = 1_760_000_000_000;
const zeros = (count: number) => new Uint8Array(count);

const VAT: PosTax = { id: "t1", name: "TVA", rate: 19.25, fixedAmount: null, isWithholding: false };
const STAMP: PosTax = { id: "t2", name: "Timbre", rate: null, fixedAmount: 100, isWithholding: false };
const WITHHOLDING: PosTax = { id: "t3", name: "Précompte", rate: 2, fixedAmount: null, isWithholding: true };
const TEN_OFF: PosDiscount = { id: "d1", code: "DIX", title: "Dix pour cent", type: "percentage", value: 10, shopIds: [] };

let db: Database;
let device: string;
beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-sale-record-test.db");
  device = freshDeviceCode();
});

/** 2 × 4 000 + 500 = 8 500, 10 % off, VAT and a stamp: paid by cash and mobile money. */
function taxedSale(): SaleInput {
  const cart = cartWith(
    [
      line({ id: "v1", title: "Poulet DG", price: 4000, quantity: 2 }),
      line({ id: "p2", productId: "p2", variantId: null, title: "Eau", price: 500 }),
    ],
    { shopId: "s1", customer: { id: "c1", name: "Marie Ngo", email: null, phone: null }, discountIds: ["d1"], taxIds: ["t1", "t2"] },
  );
  const totals = cartTotals(cart, { discounts: [TEN_OFF], taxes: [VAT, STAMP] });
  return {
    companyId: "co1",
    cart,
    totals,
    tenders: [
      tender({ amount: 5000, amountReceived: 5000 }),
      tender({ treasuryAccountId: momo.id, treasuryAccountLabel: momo.label, method: "mobile_money", methodLabel: "Orange Money", amount: totals.total - 5000 }),
    ],
    currencyCode: "XAF",
    discounts: [TEN_OFF],
    taxes: [VAT, STAMP],
    cashier: { id: "42", name: "Awa Diallo" },
  };
}

describe("a sale's journal records", () => {
  it("the sale, then one payment per tender, with the order's own figures, in the sale's batch", async () => {
    const input = taxedSale();
    const { total } = input.totals;
    const net = 8500 - 850;
    expect(total).toBeCloseTo(net + net * 0.1925 + 100, 6);
    const sale = await createSale(db, input, { now: () => T, random: zeros, deviceCode: () => device });

    const chain = await journalRows(db, "co1", device);
    expect(chainFault(chain)).toBeNull();
    expect(chain.map((r) => [r.seq, r.kind, r.recorded_at])).toEqual([
      [1, "sale", T],
      [2, "payment", T + 1],
      [3, "payment", T + 2],
    ]);
    const [order] = await rows(db, "SELECT id, reference, amount, created_at FROM orders WHERE id = ?", [sale.id]);
    expect(JSON.parse(chain[0]!.body)).toEqual({
      order_id: order!.id,
      reference: order!.reference,
      at: order!.created_at,
      till: device,
      cashier: "42",
      cashier_name: "Awa Diallo",
      customer: "c1",
      customer_name: "Marie Ngo",
      currency: "XAF",
      lines: [
        { title: "Poulet DG", variant_id: "v1", quantity: 2, unit_price: 4000, total: 8000 },
        { title: "Eau", variant_id: "p2", quantity: 1, unit_price: 500, total: 500 },
      ],
      subtotal: 8500,
      discount_total: 850,
      tax_total: input.totals.taxTotal,
      total: order!.amount,
      by_rate: [
        { name: "TVA", rate: 19.25, base: net, amount: (net * 19.25) / 100 },
        { name: "Timbre", rate: null, base: net, amount: 100 },
      ],
      payments: [
        { method: "cash", label: "Caisse principale", amount: 5000 },
        { method: "mobile_money", label: "Orange Money", amount: total - 5000 },
      ],
    });
    const payments = await rows(db, "SELECT id, amount FROM payments WHERE order_id = ? ORDER BY id", [sale.id]);
    expect(chain.slice(1).map((r) => JSON.parse(r.body))).toEqual([
      { payment_id: ulid(T + 1, zeros), order_id: sale.id, method: "cash", label: "Caisse principale", amount: 5000, at: T + 1 },
      { payment_id: ulid(T + 2, zeros), order_id: sale.id, method: "mobile_money", label: "Orange Money", amount: total - 5000, at: T + 2 },
    ]);
    expect(payments.map((p) => p.id)).toEqual([ulid(T + 1, zeros), ulid(T + 2, zeros)]);
  });

  it("a walk-in sale without a signed-in name: nulls, not missing fields", async () => {
    const input = { ...taxedSale(), cashier: undefined, cart: { ...taxedSale().cart, customer: null } };
    await createSale(db, input, { now: () => T, deviceCode: () => device });
    const body = JSON.parse((await journalRows(db, "co1", device))[0]!.body) as Record<string, unknown>;
    expect(body).toMatchObject({ cashier: null, cashier_name: null, customer: null, customer_name: null });
  });

  it("a sale whose batch fails after its records leaves no record and takes no number", async () => {
    const input = taxedSale();
    await createSale(db, input, { now: () => T, deviceCode: () => device });
    // The last statement of the batch fails: the records written before it go with the rest.
    const failing = { ...input, alsoWrite: [{ query: "INSERT INTO no_such_table VALUES (1)", values: [] }] };
    await expect(createSale(db, failing, { now: () => T + 3, deviceCode: () => device })).rejects.toThrow();
    await createSale(db, input, { now: () => T + 5, deviceCode: () => device });
    const chain = await journalRows(db, "co1", device);
    expect(chainFault(chain)).toBeNull();
    expect(chain.filter((r) => r.kind === "sale").map((r) => (JSON.parse(r.body) as { at: number }).at)).toEqual([T, T + 5]);
  });
});

describe("ratesOf", () => {
  const totals = { subtotal: 10000, discountTotal: 1000, taxTotal: 0, total: 9000 };
  it.each<[string, PosTax[], ReturnType<typeof ratesOf>]>([
    ["no tax: the whole total at rate 0", [], [{ name: null, rate: 0, base: 9000, amount: 0 }]],
    ["a rate on the discounted base", [VAT], [{ name: "TVA", rate: 19.25, base: 9000, amount: 1732.5 }]],
    ["a fixed amount on the same base", [STAMP], [{ name: "Timbre", rate: null, base: 9000, amount: 100 }]],
    ["a withholding counts against the total", [WITHHOLDING], [{ name: "Précompte", rate: 2, base: 9000, amount: -180 }]],
  ])("%s", (_case, taxes, expected) => {
    expect(ratesOf({ totals, taxes })).toEqual(expected);
  });
});
