// Sales stored in a real migrated database through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { freshDatabase, rows } from "../../sync/handlers/test-support";
import { cartWith, line } from "../cart/test-support";
import type { Cart } from "../cart/types";
import { ulid } from "../ids";
import { createSale, nextCounterValue, SALE_FAILED_MESSAGE, type SaleDeps, type SaleInput } from "./createSale";
import { cash, momo, tender } from "./test-support";
import type { PaymentEntry } from "./types";

const T = 1_700_000_000_000;
const ULID = /^[0-9A-HJKMNP-TV-Z]{26}$/;
const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const zeros = (count: number) => new Uint8Array(count);

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-checkout-test.db");
  await db.executeBatch(
    ["payments", "_outbox", "pos_counters"].map((table) => ({ query: `DELETE FROM ${table}`, values: [] })),
  );
});

const variant = (id: string, followStock: boolean, stock: number | null) =>
  db.execute("INSERT INTO product_variants (id, product_id, follow_stock, stock_quantity) VALUES (?, 'p1', ?, ?)", [
    id,
    followStock ? 1 : 0,
    stock,
  ]);

const stockOf = async (id: string) =>
  (await rows(db, "SELECT stock_quantity FROM product_variants WHERE id = ?", [id]))[0]?.stock_quantity;

function sale(cart: Cart, tenders: PaymentEntry[], total: number): SaleInput {
  return {
    companyId: "co1",
    cart,
    totals: { subtotal: total, discountTotal: 0, taxTotal: 0, total },
    tenders,
    currencyCode: "XAF",
    discounts: [],
    taxes: [],
  };
}

const deps = (extra: SaleDeps = {}): SaleDeps => ({ now: () => T, deviceCode: () => "K7QM", ...extra });

describe("the counter", () => {
  it("starts at 1 and counts per company", async () => {
    expect(await nextCounterValue(db, "co1")).toBe(1);
    expect(await nextCounterValue(db, "co1")).toBe(2);
    expect(await nextCounterValue(db, "co2")).toBe(1);
    expect(await nextCounterValue(db, "co1")).toBe(3);
    expect(await rows(db, "SELECT company_id, current_value FROM pos_counters ORDER BY company_id")).toEqual([
      { company_id: "co1", current_value: 3 },
      { company_id: "co2", current_value: 1 },
    ]);
  });

  it("goes on from the stored value", async () => {
    await db.execute("INSERT INTO pos_counters (company_id, current_value) VALUES ('co1', 41)");
    expect(await nextCounterValue(db, "co1")).toBe(42);
  });
});

describe("creating a sale", () => {
  it("stores the order, its lines, its payments and their operations, order first", async () => {
    const chicken = line({ id: "v1", title: "Poulet DG", price: 4000, quantity: 2 });
    const water = line({ id: "p2", productId: "p2", variantId: null, title: "Eau", price: 500 });
    const cart = cartWith([chicken, water], {
      shopId: "s1",
      customer: { id: "c1", name: "Marie Ngo", email: null, phone: null },
      note: "l'entrée d'abord",
    });
    const tenders = [
      tender({ amount: 5000, amountReceived: 5000 }),
      tender({
        treasuryAccountId: momo.id,
        treasuryAccountLabel: momo.label,
        method: momo.type,
        methodLabel: momo.label,
        amount: 3500,
        amountReceived: 4000,
        changeAmount: 500,
      }),
    ];

    const result = await createSale(db, sale(cart, tenders, 8500), deps());

    expect(result.reference).toBe("#POS_K7QM_1");
    expect(result.id).toMatch(ULID);
    expect(result.id.slice(0, 10)).toBe(ulid(T, zeros).slice(0, 10));
    expect(await rows(db, "SELECT * FROM orders")).toEqual([
      expect.objectContaining({
        id: result.id,
        company_id: "co1",
        shop_id: "s1",
        customer_id: "c1",
        customer_name: "Marie Ngo",
        reference: "#POS_K7QM_1",
        status: "pending",
        currency: "XAF",
        subtotal: 8500,
        amount: 8500,
        source: "POS",
        billing_status: "paid",
        metadata: JSON.stringify({ note: "l'entrée d'abord", print_receipt: true, offline_reference: "#POS_K7QM_1" }),
        created_at: T,
        updated_at: T,
        _local_updated_at: T,
        _sync_status: "pending",
        _deleted: 0,
      }),
    ]);

    // A line without variant stores its product as variant.
    const lines = await rows(
      db,
      "SELECT id, order_id, product_id, variant_id, title, price, quantity, metadata, created_at " +
        "FROM order_products ORDER BY title",
    );
    expect(lines).toEqual([
      { id: expect.stringMatching(UUID_V7), order_id: result.id, product_id: "p2", variant_id: "p2",
        title: "Eau", price: 500, quantity: 1, metadata: null, created_at: T },
      { id: expect.stringMatching(UUID_V7), order_id: result.id, product_id: "p1", variant_id: "v1",
        title: "Poulet DG", price: 4000, quantity: 2, metadata: null, created_at: T },
    ]);

    const payments = await rows(
      db,
      "SELECT id, order_id, treasury_account_id, method, amount, created_at, _sync_status FROM payments ORDER BY created_at",
    );
    expect(payments).toEqual([
      { id: expect.stringMatching(ULID), order_id: result.id, treasury_account_id: cash.id, method: "cash",
        amount: 5000, created_at: T + 1, _sync_status: "pending" },
      { id: expect.stringMatching(ULID), order_id: result.id, treasury_account_id: momo.id, method: "mobile_money",
        amount: 3500, created_at: T + 2, _sync_status: "pending" },
    ]);
    expect(String(payments[0]?.id).slice(0, 10)).toBe(ulid(T + 1, zeros).slice(0, 10));

    const operations = await rows(
      db,
      "SELECT op_id, entity, entity_id, op_type, base_version, payload, created_at, status FROM _outbox ORDER BY created_at",
    );
    expect(operations.map((o) => [o.entity, o.entity_id, o.op_type, o.base_version, o.created_at, o.status])).toEqual([
      ["orders", result.id, "create", null, T, "pending"],
      ["payments", payments[0]?.id, "create", null, T + 1, "pending"],
      ["payments", payments[1]?.id, "create", null, T + 2, "pending"],
    ]);
    expect(operations.every((o) => UUID_V7.test(String(o.op_id)))).toBe(true);
    const orderPayload = JSON.parse(String(operations[0]?.payload)) as Record<string, unknown>;
    expect(orderPayload).toMatchObject({ id: result.id, reference: "#POS_K7QM_1", customer_id: "c1", amount: 8500 });
    expect(JSON.parse(String(operations[2]?.payload))).toMatchObject({
      id: payments[1]?.id,
      order_id: result.id,
      metadata: { amount_received: 4000, change_amount: 500, method_label: momo.label, offline_reference: "#POS_K7QM_1" },
    });
  });

  it("numbers the company's sales one after the other", async () => {
    const cart = cartWith([line()], { shopId: "s1" });
    const first = await createSale(db, sale(cart, [tender()], 1000), deps());
    const second = await createSale(db, sale(cart, [tender()], 1000), deps({ now: () => T + 10 }));
    const other = await createSale(
      db,
      { ...sale(cart, [tender()], 1000), companyId: "co2" },
      deps({ now: () => T + 20 }),
    );
    expect([first.reference, second.reference, other.reference]).toEqual([
      "#POS_K7QM_1",
      "#POS_K7QM_2",
      "#POS_K7QM_1",
    ]);
  });

  it("decrements the stock of lines that follow it, never below 0, configured lines included", async () => {
    await variant("v-pizza", true, 10);
    await variant("v-rare", true, 1);
    await variant("v-unknown", true, null);
    await variant("v-free", false, 5);
    const cart = cartWith(
      [
        line({ id: "v-pizza::o1+o2", variantId: "v-pizza", followStock: true, stockQuantity: 10, quantity: 2 }),
        line({ id: "v-pizza::o3", variantId: "v-pizza", followStock: true, stockQuantity: 10, quantity: 1 }),
        line({ id: "v-rare", variantId: "v-rare", followStock: true, stockQuantity: 1, quantity: 3 }),
        line({ id: "v-unknown", variantId: "v-unknown", followStock: true, stockQuantity: null, quantity: 1 }),
        line({ id: "v-free", variantId: "v-free", followStock: false, quantity: 2 }),
      ],
      { shopId: "s1" },
    );
    await createSale(db, sale(cart, [tender({ amount: 9000, amountReceived: 9000 })], 9000), deps());
    expect(await stockOf("v-pizza")).toBe(7);
    expect(await stockOf("v-rare")).toBe(0);
    expect(await stockOf("v-unknown")).toBe(0);
    expect(await stockOf("v-free")).toBe(5);
  });

  it("stores a short payment as partially paid", async () => {
    const cart = cartWith([line({ price: 10000 })], { shopId: "s1" });
    await createSale(db, sale(cart, [tender({ amount: 4000, amountReceived: 4000 })], 10000), deps());
    expect(await rows(db, "SELECT billing_status FROM orders")).toEqual([{ billing_status: "partially_paid" }]);
  });

  it("writes nothing of a sale whose statement fails, but keeps its counter value taken", async () => {
    await variant("v1", true, 10);
    // The first payment's id is already taken: the last statements of the sale fail.
    const random = zeros;
    const takenId = ulid(T + 1, random);
    await db.execute(
      "INSERT INTO payments (id, order_id, company_id, shop_id, method, amount, created_at, updated_at) " +
        "VALUES (?, 'other', 'co1', 's1', 'cash', 1, 0, 0)",
      [takenId],
    );
    const cart = cartWith([line({ followStock: true, stockQuantity: 10, quantity: 2 })], { shopId: "s1" });

    await expect(createSale(db, sale(cart, [tender()], 1000), deps({ random }))).rejects.toThrow();

    expect(await rows(db, "SELECT id FROM orders")).toEqual([]);
    expect(await rows(db, "SELECT id FROM order_products")).toEqual([]);
    expect(await rows(db, "SELECT op_id FROM _outbox")).toEqual([]);
    expect(await rows(db, "SELECT id FROM payments")).toEqual([{ id: takenId }]);
    expect(await stockOf("v1")).toBe(10);
    expect(await rows(db, "SELECT current_value FROM pos_counters WHERE company_id = 'co1'")).toEqual([{ current_value: 1 }]);

    const next = await createSale(db, sale(cart, [tender()], 1000), deps({ now: () => T + 10 }));
    expect(next.reference).toBe("#POS_K7QM_2");
  });

  it.each<[string, Cart]>([
    ["without a shop", cartWith([line()], { shopId: "" })],
    ["without lines", cartWith([], { shopId: "s1" })],
  ])("refuses a cart %s before taking a number", async (_case, cart) => {
    await expect(createSale(db, sale(cart, [tender()], 1000), deps())).rejects.toThrow(SALE_FAILED_MESSAGE);
    expect(await rows(db, "SELECT * FROM pos_counters")).toEqual([]);
    expect(await rows(db, "SELECT id FROM orders")).toEqual([]);
  });
});
