// The local identity check against the real host SQL plugin, on its own database file.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Database, SqlValue } from "../bridge";
import { freshDatabase } from "./handlers/test-support";
import { signOut } from "../auth/operations";
import { cartWith, line } from "../pos/cart/test-support";
import { createSale } from "../pos/checkout/createSale";
import { tender } from "../pos/checkout/test-support";
import { chainFault, freshDeviceCode, journalRows } from "../pos/journal/test-support";
import { localReset } from "./localReset";

const ADDRESS = "sqlite:sync-local-reset-test.db";

const SYNCED_TABLES = [
  "payments",
  "orders",
  "customers",
  "products",
  "product_variants",
  "collections",
  "discounts",
  "taxes",
  "treasury_accounts",
  "shops",
  "users",
  "companies",
];
const OTHER_TABLES = [
  "order_products",
  "product_shops",
  "product_collections",
  "discount_shops",
  "_sync_state",
  "_local_identity",
  "_outbox",
  "pos_drafts",
  "pos_counters",
  "media_cache",
];

let db: Database;
let info: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  db = await freshDatabase(ADDRESS);
  await db.execute("DROP TRIGGER IF EXISTS refuse_company_delete");
  for (const table of [...SYNCED_TABLES, ...OTHER_TABLES]) await db.execute(`DELETE FROM ${table}`);
  info = vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function insert(table: string, row: Record<string, SqlValue>) {
  const columns = Object.keys(row);
  await db.execute(
    `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${columns.map(() => "?").join(", ")})`,
    Object.values(row),
  );
}

/** One row of the table with the given id and sync status, its other required columns filled. */
function syncedRow(table: string, id: string, status: string): Record<string, SqlValue> {
  const row: Record<string, SqlValue> = { id, _sync_status: status };
  switch (table) {
    case "payments":
      return { ...row, order_id: "ord-x", company_id: "co-a", shop_id: "s", method: "cash", amount: 1, created_at: 1, updated_at: 1 };
    case "orders":
      return { ...row, company_id: "co-a", shop_id: "s", reference: "R", created_at: 1, updated_at: 1 };
    case "products":
      return { ...row, shop_id: "s" };
    case "product_variants":
      return { ...row, product_id: "p" };
    case "treasury_accounts":
      return { ...row, company_id: "co-a", label: "Caisse" };
    case "companies":
      return row;
    default:
      return { ...row, company_id: "co-a" };
  }
}

async function seed() {
  for (const table of SYNCED_TABLES) {
    await insert(table, syncedRow(table, `${table}-synced`, "synced"));
    await insert(table, syncedRow(table, `${table}-pending`, "pending"));
    await insert(table, syncedRow(table, `${table}-error`, "error"));
  }
  for (const orderId of ["orders-synced", "orders-pending", "orders-error"]) {
    await insert("order_products", {
      id: `line-of-${orderId}`,
      order_id: orderId,
      product_id: "p",
      variant_id: "p",
      price: 1,
      quantity: 1,
      created_at: 1,
    });
  }
  for (const productId of ["products-synced", "products-pending"]) {
    await insert("product_shops", { product_id: productId, shop_id: "s" });
    await insert("product_collections", { product_id: productId, collection_id: "c" });
  }
  for (const discountId of ["discounts-synced", "discounts-error"]) {
    await insert("discount_shops", { discount_id: discountId, shop_id: "s" });
  }
  await insert("_sync_state", { company_id: "co-a", entity: "products", cursor: "a-9" });
  await insert("_sync_state", { company_id: "co-b", entity: "products", cursor: "b-3" });
  await insert("_sync_state", { company_id: "", entity: "shops", cursor: "x" });
  await insert("_outbox", { op_id: "op-1", entity: "orders", entity_id: "orders-pending", op_type: "create", payload: "{}", created_at: 1 });
  await insert("_outbox", {
    op_id: "op-2",
    entity: "orders",
    entity_id: "orders-error",
    op_type: "create",
    payload: "{}",
    created_at: 2,
    status: "failed",
    last_error: "Refusé.",
  });
  await insert("pos_drafts", { id: "active:co-a:s", company_id: "co-a", shop_id: "s", cart_json: "{}", saved_at: 1 });
  await insert("pos_drafts", { id: "parked", company_id: "co-a", shop_id: "s", cart_json: "{}", saved_at: 2 });
  await insert("pos_counters", { company_id: "co-a", current_value: 41 });
  await insert("media_cache", { source_url: "https://img.test/a.png", status: "ready", updated_at: 1 });
}

const dump = async () => {
  const all: Record<string, unknown> = {};
  for (const table of [...SYNCED_TABLES, ...OTHER_TABLES]) all[table] = await db.select(`SELECT * FROM ${table} ORDER BY 1`);
  return all;
};
const identity = () => db.select("SELECT id, company_id FROM _local_identity");
const column = async (query: string) => (await db.select<{ v: unknown }[]>(query)).map((r) => r.v);

describe("localReset", () => {
  it("takes the wipe path on a fresh database and records the company", async () => {
    await expect(localReset("co-a", ADDRESS)).resolves.toBe(true);

    expect(await identity()).toEqual([{ id: 1, company_id: "co-a" }]);
    expect(info).toHaveBeenCalledTimes(1);
    expect(info).toHaveBeenCalledWith(
      "[sync] local data belongs to company (unknown), now signed in as co-a — wiping synced rows",
    );
  });

  it("wipes nothing when the same company signs in again", async () => {
    await localReset("co-a", ADDRESS);
    info.mockClear();
    await seed();
    const before = await dump();

    await expect(localReset("co-a", ADDRESS)).resolves.toBe(false);

    expect(await dump()).toEqual(before);
    expect(info).not.toHaveBeenCalled();
  });

  it("for another company, deletes synced rows and every cursor and keeps local work", async () => {
    await insert("_local_identity", { id: 1, company_id: "co-a" });
    await seed();
    const before = await dump();

    await expect(localReset("co-b", ADDRESS)).resolves.toBe(true);

    expect(info).toHaveBeenCalledWith(
      "[sync] local data belongs to company co-a, now signed in as co-b — wiping synced rows",
    );
    for (const table of SYNCED_TABLES) {
      expect({ table, ids: await column(`SELECT id AS v FROM ${table} ORDER BY id`) }).toEqual({
        table,
        ids: [`${table}-error`, `${table}-pending`],
      });
    }
    // Lines, memberships and shop sets of deleted parents go with them.
    expect(await column("SELECT order_id AS v FROM order_products ORDER BY order_id")).toEqual(["orders-error", "orders-pending"]);
    expect(await column("SELECT product_id AS v FROM product_shops")).toEqual(["products-pending"]);
    expect(await column("SELECT product_id AS v FROM product_collections")).toEqual(["products-pending"]);
    expect(await column("SELECT discount_id AS v FROM discount_shops")).toEqual(["discounts-error"]);
    expect(await db.select("SELECT * FROM _sync_state")).toEqual([]);

    const after = await dump();
    for (const kept of ["_outbox", "pos_drafts", "pos_counters", "media_cache"]) {
      expect({ kept, rows: after[kept] }).toEqual({ kept, rows: before[kept] });
    }
    expect(await identity()).toEqual([{ id: 1, company_id: "co-b" }]);
  });

  it("names an unknown previous company when the identity row holds none", async () => {
    await insert("_local_identity", { id: 1, company_id: null });
    await expect(localReset("co-b", ADDRESS)).resolves.toBe(true);
    expect(info).toHaveBeenCalledWith(
      "[sync] local data belongs to company (unknown), now signed in as co-b — wiping synced rows",
    );
    expect(await identity()).toEqual([{ id: 1, company_id: "co-b" }]);
  });

  it("wipes all or nothing: a failing delete leaves the data, the cursors and the identity as they were", async () => {
    await insert("_local_identity", { id: 1, company_id: "co-a" });
    await seed();
    await db.execute(
      "CREATE TRIGGER refuse_company_delete BEFORE DELETE ON companies BEGIN SELECT RAISE(ABORT, 'disk gone'); END",
    );
    const before = await dump();

    await expect(localReset("co-b", ADDRESS)).rejects.toThrow(/disk gone/);

    expect(await dump()).toEqual(before);
    // The next start tries again.
    await db.execute("DROP TRIGGER refuse_company_delete");
    await expect(localReset("co-b", ADDRESS)).resolves.toBe(true);
    expect(await column("SELECT id AS v FROM payments ORDER BY id")).toEqual(["payments-error", "payments-pending"]);
  });
});

// The journal is the till's, not the server's: neither leaving nor another company takes it away.
describe("the fiscal journal across a sign-out and a company change", () => {
  it("keeps every record, closing and checkpoint, and the chain goes on when the company comes back", async () => {
    const device = freshDeviceCode();
    const sell = (at: number) =>
      createSale(
        db,
        {
          companyId: "co-a",
          cart: cartWith([line({ price: 1000 })], { shopId: "s" }),
          totals: { subtotal: 1000, discountTotal: 0, taxTotal: 0, total: 1000 },
          tenders: [tender()],
          currencyCode: "XAF",
          discounts: [],
          taxes: [],
        },
        { now: () => at, deviceCode: () => device },
      );
    await insert("_local_identity", { id: 1, company_id: "co-a" });
    await sell(1_000);
    // Pulled back from the server since: the kind of row a company change wipes.
    await db.execute("UPDATE orders SET _sync_status = 'synced'");
    await db.execute(
      "INSERT INTO pos_closings (company_id, device_code, kind, number, period_key, from_seq, to_seq, closed_at, closing, signature) " +
        "VALUES ('co-a', ?, 'Z', 1, NULL, 0, 2, 2000, '{}', 'sig')",
      [device],
    );
    await db.execute("INSERT INTO fiscal_journal_checkpoints (company_id, device_code, seq, hash) VALUES ('co-a', ?, 2, 'h')", [device]);
    const keptOf = async () => ({
      journal: await journalRows(db, "co-a", device),
      closings: await db.select("SELECT * FROM pos_closings WHERE device_code = ?", [device]),
      checkpoints: await db.select("SELECT * FROM fiscal_journal_checkpoints WHERE device_code = ?", [device]),
    });
    const before = await keptOf();
    expect(before.journal.map((r) => r.kind)).toEqual(["sale", "payment"]);

    // Whatever the keychain answers here, the sign-out ends locally.
    await signOut().catch(() => undefined);
    await expect(localReset("co-b", ADDRESS)).resolves.toBe(true);
    expect(await db.select("SELECT id FROM orders")).toEqual([]);
    expect(await keptOf()).toEqual(before);

    await expect(localReset("co-a", ADDRESS)).resolves.toBe(true);
    await sell(3_000);
    const chain = await journalRows(db, "co-a", device);
    expect(chain.map((r) => r.kind)).toEqual(["sale", "payment", "sale", "payment"]);
    expect(chainFault(chain)).toBeNull();
  });
});
