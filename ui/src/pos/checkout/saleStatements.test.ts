import { describe, expect, it } from "vitest";
import type { BatchStatement } from "../../bridge/database";
import { cartTotals } from "../cart/pricing";
import { cartWith, line } from "../cart/test-support";
import type { Cart, PosDiscount, PosTax } from "../cart/types";
import { openPayment, paymentReducer, pressMain, type PaymentAction } from "./payment";
import {
  billingStatus,
  chosenDiscounts,
  chosenTaxes,
  saleStatements,
  taxAmount,
  type SaleStatementsInput,
} from "./saleStatements";
import { cash, momo, tender } from "./test-support";
import type { PaymentEntry } from "./types";

const T = 1_700_000_000_000;

const discount: PosDiscount = { id: "d1", title: "Soldes", code: "SOLDES", type: "percentage", value: 10, shopIds: [] };
const vat: PosTax = { id: "t1", name: "TVA", rate: 18, fixedAmount: null, isWithholding: false };
const withholding: PosTax = { id: "t2", name: "Précompte", rate: null, fixedAmount: 500, isWithholding: true };

const pizza = line({
  id: "v-pizza::o1+o2",
  productId: "p-pizza",
  variantId: "v-pizza",
  title: "Pizza: Grande; Olives & Fromage",
  price: 3000,
  quantity: 2,
  followStock: true,
  stockQuantity: 10,
  productType: "physical",
  selectedOptions: [
    { menuId: "m1", menuName: "Taille", optionId: "o2", optionName: "Grande", priceAdjustment: 500 },
    { menuId: "m2", menuName: "Garniture", optionId: "o1", optionName: "Olives & Fromage", priceAdjustment: 0 },
  ],
});

const haircut = line({
  id: "v-coupe::svc::ab12cd34",
  productId: "p-coupe",
  variantId: "v-coupe",
  title: "Coupe",
  price: 3000,
  productType: "services",
  service: { id: "svc1", durationMinutes: 30, bufferMinutes: null, professionals: [{ id: "u1", name: "Awa" }] },
  professionals: [
    { userId: "u1", label: "Awa", startDatetime: "2025-03-01T10:15" },
    { userId: "u2", label: "Paul", startDatetime: null },
  ],
});

const water = line({ id: "p-eau", productId: "p-eau", variantId: null, title: "Eau", price: 500, quantity: 2 });

const customer = { id: "c1", name: "Marie Ngo", email: null, phone: "699000000" };
const note = "Sans oignons, l'entrée d'abord";

const fullCart: Cart = cartWith([pizza, haircut, water], {
  shopId: "s1",
  customer,
  discountIds: ["d1"],
  taxIds: ["t1", "t2"],
  note,
});

const fullTenders: PaymentEntry[] = [
  tender({ amount: 4000, amountReceived: 4000 }),
  tender({
    treasuryAccountId: momo.id,
    treasuryAccountLabel: momo.label,
    method: momo.type,
    methodLabel: momo.label,
    amount: 6120,
    amountReceived: 6500,
    changeAmount: 380,
    printReceipt: false,
  }),
];

function input(cart: Cart, tenders: PaymentEntry[], extra: Partial<SaleStatementsInput> = {}): SaleStatementsInput {
  const ref = { discounts: [discount], taxes: [vat, withholding] };
  return {
    companyId: "co1",
    cart,
    totals: cartTotals(cart, ref),
    tenders,
    currencyCode: "XAF",
    discounts: chosenDiscounts(cart, ref),
    taxes: chosenTaxes(cart, ref),
    deviceCode: "K7QM",
    counter: 12,
    time: T,
    ids: {
      orderId: "ORDER1",
      orderOpId: "op-order",
      lineIds: cart.items.map((_, i) => `line${i + 1}`),
      paymentIds: tenders.map((_, i) => `pay${i + 1}`),
      paymentOpIds: tenders.map((_, i) => `op-pay${i + 1}`),
    },
    ...extra,
  };
}

/** Each statement as its table and bound values. */
const shape = (statements: BatchStatement[]) =>
  statements.map((s) => [/^(?:INSERT INTO|UPDATE) (\w+)/.exec(s.query)?.[1], s.values]);

describe("a full sale", () => {
  const sale = saleStatements(input(fullCart, fullTenders));

  it("takes its reference from the device code and the counter", () => {
    expect(sale.reference).toBe("#POS_K7QM_12");
  });

  it("queues the order with every line, the discount, both taxes, its note and billing", () => {
    expect(sale.orderPayload).toEqual({
      id: "ORDER1",
      company_id: "co1",
      shop_id: "s1",
      customer_id: "c1",
      customerId: "c1",
      reference: "#POS_K7QM_12",
      status: "pending",
      state: "invoice",
      source: "POS",
      currency: "XAF",
      amount: 10120,
      products: [
        {
          product_id: "p-pizza",
          variant_id: "v-pizza",
          title: "Pizza: Grande; Olives & Fromage",
          price: 3000,
          quantity: 2,
          type: "physical",
          metadata: {
            options: [
              { menu_id: "m1", menu_name: "Taille", option_id: "o2", option_name: "Grande", price_adjustment: 500 },
              { menu_id: "m2", menu_name: "Garniture", option_id: "o1", option_name: "Olives & Fromage", price_adjustment: 0 },
            ],
          },
        },
        {
          product_id: "p-coupe",
          variant_id: "v-coupe",
          title: "Coupe",
          price: 3000,
          quantity: 1,
          type: "services",
          service_id: "svc1",
          professionals: [
            { user_id: "u1", label: "Awa", start_datetime: "2025-03-01T10:15" },
            { user_id: "u2", label: "Paul", start_datetime: null },
          ],
        },
        { product_id: "p-eau", variant_id: null, title: "Eau", price: 500, quantity: 2 },
      ],
      discounts: [
        { id: "d1", code: "SOLDES", title: "Soldes", discount_type: "percentage", discount_value: 10, amount: 1000 },
      ],
      taxes: [
        { id: "t1", name: "TVA", rate: 18, fixed_amount: null, is_withholding: false, amount: 1620 },
        { id: "t2", name: "Précompte", rate: null, fixed_amount: 500, is_withholding: true, amount: -500 },
      ],
      metadata: { note, print_receipt: true, offline_reference: "#POS_K7QM_12" },
      billing: {
        treasury_account_id: cash.id,
        treasury_account_label: cash.label,
        method: cash.id,
        subtotal: 10000,
        discount_total: 1000,
        tax_total: 1120,
        total: 10120,
        status: "paid",
      },
    });
  });

  it("queues one payment per tender, id first", () => {
    expect(sale.paymentPayloads).toEqual([
      {
        id: "pay1",
        order_id: "ORDER1",
        company_id: "co1",
        shop_id: "s1",
        amount: 4000,
        method: "cash",
        treasury_account_id: cash.id,
        treasury_account_label: cash.label,
        metadata: { amount_received: 4000, change_amount: 0, method_label: cash.label, offline_reference: "#POS_K7QM_12" },
      },
      {
        id: "pay2",
        order_id: "ORDER1",
        company_id: "co1",
        shop_id: "s1",
        amount: 6120,
        method: "mobile_money",
        treasury_account_id: momo.id,
        treasury_account_label: momo.label,
        metadata: { amount_received: 6500, change_amount: 380, method_label: momo.label, offline_reference: "#POS_K7QM_12" },
      },
    ]);
    expect(sale.paymentPayloads.map((p) => Object.keys(p)[0])).toEqual(["id", "id"]);
  });

  it("writes the order, each line and its stock, the order's operation, then each payment and its operation", () => {
    const orderJson = JSON.stringify(sale.orderPayload);
    const [pay1, pay2] = sale.paymentPayloads.map((p) => JSON.stringify(p));
    expect(shape(sale.statements)).toEqual([
      [
        "orders",
        [
          "ORDER1", "co1", "s1", "c1", "Marie Ngo", "#POS_K7QM_12", "pending", "XAF",
          10000, 1000, 1120, 10120, "POS", "paid",
          JSON.stringify({ note, print_receipt: true, offline_reference: "#POS_K7QM_12" }),
          // Each tax as charged, for the day report's per-tax figures.
          JSON.stringify(sale.orderPayload.taxes),
          T, T, T, "pending",
        ],
      ],
      ["order_products", ["line1", "ORDER1", "p-pizza", "v-pizza", "Pizza: Grande; Olives & Fromage", 3000, 2, null, T]],
      ["product_variants", [2, "v-pizza"]],
      ["order_products", ["line2", "ORDER1", "p-coupe", "v-coupe", "Coupe", 3000, 1, null, T]],
      ["order_products", ["line3", "ORDER1", "p-eau", "p-eau", "Eau", 500, 2, null, T]],
      ["_outbox", ["op-order", "orders", "ORDER1", "create", null, orderJson, T, "pending", null]],
      [
        "payments",
        [
          "pay1", "ORDER1", "co1", "s1", cash.id, cash.label, "cash", 4000,
          JSON.stringify({ amount_received: 4000, change_amount: 0, method_label: cash.label, offline_reference: "#POS_K7QM_12" }),
          T + 1, T + 1, T + 1, "pending",
        ],
      ],
      ["_outbox", ["op-pay1", "payments", "pay1", "create", null, pay1, T + 1, "pending", null]],
      [
        "payments",
        [
          "pay2", "ORDER1", "co1", "s1", momo.id, momo.label, "mobile_money", 6120,
          JSON.stringify({ amount_received: 6500, change_amount: 380, method_label: momo.label, offline_reference: "#POS_K7QM_12" }),
          T + 2, T + 2, T + 2, "pending",
        ],
      ],
      ["_outbox", ["op-pay2", "payments", "pay2", "create", null, pay2, T + 2, "pending", null]],
    ]);
    expect(pay1?.startsWith('{"id":"pay1",')).toBe(true);
  });

  it("decrements stock without going below 0 and binds every value", () => {
    const decrement = sale.statements.find((s) => s.query.startsWith("UPDATE"));
    expect(decrement?.query).toBe(
      "UPDATE product_variants SET stock_quantity = MAX(0, COALESCE(stock_quantity, 0) - ?) WHERE id = ?",
    );
    for (const s of sale.statements) {
      expect(s.query.match(/\?/g)?.length).toBe(s.values.length);
      expect(s.query).not.toContain("'");
    }
  });
});

describe("a walk-in sale", () => {
  it("has no customer and, without a discount or tax, empty lists", () => {
    const cart = cartWith([line({ price: 2500 })], { shopId: "s1" });
    const sale = saleStatements(input(cart, [tender({ amount: 2500, amountReceived: 2500, printReceipt: false })]));
    expect(sale.orderPayload).toMatchObject({
      customer_id: null,
      customerId: "",
      discounts: [],
      taxes: [],
      metadata: { note: "", print_receipt: false },
    });
    expect(sale.statements[0]?.values.slice(3, 5)).toEqual([null, null]);
  });

  it("does not touch the stock of lines that do not follow it", () => {
    const cart = cartWith([line({ followStock: false }), line({ id: "v2", variantId: "v2" })], { shopId: "s1" });
    const sale = saleStatements(input(cart, [tender()]));
    expect(sale.statements.filter((s) => s.query.startsWith("UPDATE"))).toEqual([]);
  });
});

/** The payment dialog driven as a cashier would, then the sale made of its tenders. */
function checkout(total: number, steps: [PaymentAction[], typeof cash][]): PaymentEntry[] {
  let state = openPayment(total, [cash, momo], null);
  for (const [actions, account] of steps) {
    for (const action of actions) state = paymentReducer(state, action);
    const press = pressMain(state, total, account);
    if (press.kind === "complete") return press.tenders;
    state = press.state;
  }
  throw new Error("the dialog did not complete");
}

describe("sales from the payment dialog", () => {
  const cartOf = (total: number) => cartWith([line({ price: total })], { shopId: "s1" });
  const operations = (statements: BatchStatement[]) =>
    statements.filter((s) => s.query.startsWith("INSERT INTO _outbox")).map((s) => [s.values[1], s.values[6]]);

  it.each<[string, number, [PaymentAction[], typeof cash][], string, [number, number, number][]]>([
    ["the total in cash", 10000, [[[], cash]], "paid", [[10000, 10000, 0]]],
    ["10 000 handed for 7 500", 7500, [[[{ type: "amount", text: "10000" }], cash]], "paid", [[7500, 10000, 2500]]],
    [
      "4 000 then 6 000 on another account",
      10000,
      [
        [[{ type: "amount", text: "4000" }, { type: "split", on: true }], cash],
        [[{ type: "select", accountId: momo.id }], momo],
      ],
      "paid",
      [[4000, 4000, 0], [6000, 6000, 0]],
    ],
    ["4 000 without the split choice", 10000, [[[{ type: "amount", text: "4000" }], cash]], "partially_paid", [[4000, 4000, 0]]],
  ])("%s", (_case, total, steps, status, amounts) => {
    const tenders = checkout(total, steps);
    const sale = saleStatements(input(cartOf(total), tenders));
    expect(sale.orderPayload.billing.status).toBe(status);
    expect(sale.paymentPayloads.map((p) => [p.amount, p.metadata.amount_received, p.metadata.change_amount])).toEqual(amounts);
    // The order's operation first, then one per payment a millisecond apart.
    expect(operations(sale.statements)).toEqual([["orders", T], ...amounts.map((_, i) => ["payments", T + i + 1])]);
    const paymentTimes = sale.statements.filter((s) => s.query.startsWith("INSERT INTO payments")).map((s) => s.values[9]);
    expect(paymentTimes).toEqual(amounts.map((_, i) => T + i + 1));
  });

  it("counts a split that settles the total as paid although binary fractions miss it", () => {
    const tenders = checkout(0.9, [
      [[{ type: "amount", text: "0.2" }, { type: "split", on: true }], cash],
      [[], momo],
    ]);
    expect(tenders.reduce((sum, t) => sum + t.amount, 0)).toBeLessThan(0.9);
    expect(saleStatements(input(cartOf(0.9), tenders)).orderPayload.billing.status).toBe("paid");
  });
});

describe("parts of the payload", () => {
  it.each<[string, PosTax, number]>([
    ["a rate on the net", vat, 1620],
    ["a fixed amount", { ...vat, fixedAmount: 300, rate: 18 }, 300],
    ["a fixed amount of 0 does not hide the rate", { ...vat, fixedAmount: 0 }, 1620],
    ["no rate", { ...vat, rate: null }, 0],
    ["a withholding rate", { ...vat, isWithholding: true }, -1620],
    ["a withholding fixed amount", withholding, -500],
  ])("tax amount: %s", (_case, tax, amount) => {
    expect(taxAmount(tax, { subtotal: 10000, discountTotal: 1000 })).toBe(amount);
  });

  it.each<[number[], number, string]>([
    [[10000], 10000, "paid"],
    [[6000, 5000], 10000, "paid"],
    [[9999], 10000, "partially_paid"],
    [[], 10000, "partially_paid"],
  ])("tenders %j against %d are %s", (amounts, total, status) => {
    expect(billingStatus(amounts.map((amount) => tender({ amount })), total)).toBe(status);
  });

  it("takes chosen discounts and taxes once each, in the order chosen, skipping unknown ones", () => {
    const cart = cartWith([], { discountIds: ["gone", "d1", "d1"], taxIds: ["t2", "t1", "t2"] });
    const ref = { discounts: [discount], taxes: [vat, withholding] };
    expect(chosenDiscounts(cart, ref)).toEqual([discount]);
    expect(chosenTaxes(cart, ref)).toEqual([withholding, vat]);
  });

  it("refuses to build a sale without an id for every line and tender", () => {
    const base = input(fullCart, fullTenders);
    expect(() => saleStatements({ ...base, ids: { ...base.ids, lineIds: ["l1"] } })).toThrow(/line ids/);
    expect(() => saleStatements({ ...base, ids: { ...base.ids, paymentIds: [] } })).toThrow(/payment ids/);
    expect(() => saleStatements({ ...base, ids: { ...base.ids, paymentOpIds: ["x"] } })).toThrow(/operation ids/);
  });
});
