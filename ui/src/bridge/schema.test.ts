// The local store's schema as a fresh installation gets it, read back through the host's SQL
// plugin (vorena-bridge-server). The database file is shared by every test file of the run, so
// rows written here carry unique ids, are removed again, and no table is assumed empty.
import { createHash, randomUUID } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it } from "vitest";
import { useHostTransport } from "../test/host";
import { invoke } from "./invoke";

const DB = "sqlite:vorena.db";
const MIGRATIONS_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../../../migrations");

type Row = Record<string, unknown>;

const select = (query: string, values: unknown[] = []) => invoke<Row[]>("sql.select", { db: DB, query, values });
const execute = (query: string, values: unknown[] = []) =>
  invoke<[number, number]>("sql.execute", { db: DB, query, values });

/** Settles to the rejection text, or fails the test when the call resolves. */
async function rejection(call: Promise<unknown>): Promise<string> {
  return call.then(
    (value) => {
      throw new Error(`expected a rejection, got ${JSON.stringify(value)}`);
    },
    (reason: unknown) => String(reason),
  );
}

const uid = (what: string) => `schema-test-${what}-${randomUUID()}`;

// A column as "name TYPE [NN] [=default] [PK<n>]", compared with a row of pragma_table_info.
function column(spec: string, cid: number): Row {
  const [name, type, ...flags] = spec.split(" ");
  const dflt = flags.find((f) => f.startsWith("="));
  const pk = flags.find((f) => f.startsWith("PK"));
  return {
    cid,
    name,
    type,
    notnull: flags.includes("NN") ? 1 : 0,
    dflt_value: dflt === undefined ? null : dflt.slice(1),
    pk: pk === undefined ? 0 : Number(pk.slice(2) || "1"),
  };
}

const syncMetadata = (status: "synced" | "pending") => [
  "_server_updated_at INTEGER",
  "_local_updated_at INTEGER",
  `_sync_status TEXT NN ='${status}'`,
  "_deleted INTEGER NN =0",
];
const SYNCED = syncMetadata("synced");
const PENDING = syncMetadata("pending");
const TIMES = ["created_at INTEGER", "updated_at INTEGER"];

const TABLES: Record<string, string[]> = {
  products: [
    "id TEXT PK",
    "shop_id TEXT NN",
    "title TEXT",
    "description TEXT",
    "price INTEGER",
    "currency TEXT",
    "sku TEXT",
    "barcode TEXT",
    "is_active INTEGER NN =1",
    ...TIMES,
    ...SYNCED,
    "image_url TEXT",
    "image_version TEXT",
    "image_fallback_url TEXT",
    "type TEXT",
    "menus TEXT",
  ],
  product_variants: [
    "id TEXT PK",
    "product_id TEXT NN",
    "company_id TEXT",
    "title TEXT",
    "price REAL",
    "sku TEXT",
    "barcode TEXT",
    "options TEXT",
    "follow_stock INTEGER NN =0",
    "stock_quantity REAL",
    "quantity_alert REAL",
    "position INTEGER",
    ...TIMES,
    ...SYNCED,
    "image_url TEXT",
    "image_version TEXT",
    "image_fallback_url TEXT",
    "service TEXT",
  ],
  collections: [
    "id TEXT PK",
    "company_id TEXT NN",
    "title TEXT",
    "handle TEXT",
    "parent_collection_id TEXT",
    "image_url TEXT",
    ...TIMES,
    ...SYNCED,
  ],
  product_collections: ["product_id TEXT NN PK1", "collection_id TEXT NN PK2"],
  product_shops: ["product_id TEXT NN PK1", "shop_id TEXT NN PK2"],
  shops: [
    "id TEXT PK",
    "company_id TEXT NN",
    "name TEXT",
    "slug TEXT",
    "description TEXT",
    "currency_code TEXT",
    "currency_name TEXT",
    ...TIMES,
    ...SYNCED,
  ],
  discounts: [
    "id TEXT PK",
    "company_id TEXT NN",
    "code TEXT",
    "title TEXT",
    "description TEXT",
    "discount_type TEXT",
    "discount_value REAL",
    "requirement_type TEXT",
    "requirement_value REAL",
    "active INTEGER NN =1",
    "start_date INTEGER",
    "end_date INTEGER",
    ...TIMES,
    ...SYNCED,
    "public_status TEXT NN ='published'",
    "application_strategy TEXT",
  ],
  discount_shops: ["discount_id TEXT NN PK1", "shop_id TEXT NN PK2"],
  taxes: [
    "id TEXT PK",
    "company_id TEXT NN",
    "name TEXT",
    "code TEXT",
    "rate REAL",
    "fixed_amount REAL",
    "is_active INTEGER NN =1",
    "tax_order INTEGER",
    "is_withholding INTEGER NN =0",
    ...TIMES,
    ...SYNCED,
  ],
  customers: [
    "id TEXT PK",
    "company_id TEXT NN",
    "first_name TEXT",
    "last_name TEXT",
    "name TEXT",
    "email TEXT",
    "phone TEXT",
    "company_name TEXT",
    "type TEXT",
    ...TIMES,
    ...SYNCED,
  ],
  users: [
    "id TEXT PK",
    "company_id TEXT NN",
    "first_name TEXT",
    "last_name TEXT",
    "name TEXT",
    "email TEXT",
    "phone TEXT",
    "role TEXT",
    ...TIMES,
    ...SYNCED,
    "permissions TEXT",
  ],
  companies: [
    "id TEXT PK",
    "name TEXT",
    "currency_code TEXT",
    "currency_name TEXT",
    "description TEXT",
    "type TEXT",
    "handle TEXT",
    "company_code TEXT",
    "logo_url TEXT",
    ...TIMES,
    ...SYNCED,
    "variables TEXT",
    "settings TEXT",
  ],
  treasury_accounts: [
    "id TEXT PK",
    "company_id TEXT NN",
    "shop_id TEXT",
    "label TEXT NN",
    "type TEXT",
    "accounting_account_code TEXT",
    "currency_code TEXT",
    ...TIMES,
    ...SYNCED,
  ],
  pos_drafts: [
    "id TEXT PK",
    "company_id TEXT NN",
    "shop_id TEXT NN",
    "cart_json TEXT NN",
    "saved_at INTEGER NN",
  ],
  orders: [
    "id TEXT PK",
    "company_id TEXT NN",
    "shop_id TEXT NN",
    "customer_id TEXT",
    "reference TEXT NN",
    "status TEXT NN ='pending'",
    "currency TEXT",
    "subtotal REAL NN =0",
    "discount_total REAL NN =0",
    "tax_total REAL NN =0",
    "amount REAL NN =0",
    "source TEXT NN ='POS'",
    "metadata TEXT",
    "created_at INTEGER NN",
    "updated_at INTEGER NN",
    ...PENDING,
    "customer_name TEXT",
    "billing_status TEXT",
    "taxes TEXT",
  ],
  order_products: [
    "id TEXT PK",
    "order_id TEXT NN",
    "product_id TEXT NN",
    "variant_id TEXT NN",
    "title TEXT",
    "price REAL NN",
    "quantity REAL NN",
    "metadata TEXT",
    "created_at INTEGER NN",
  ],
  payments: [
    "id TEXT PK",
    "order_id TEXT NN",
    "company_id TEXT NN",
    "shop_id TEXT NN",
    "treasury_account_id TEXT",
    "treasury_account_label TEXT",
    "method TEXT NN",
    "amount REAL NN",
    "metadata TEXT",
    "created_at INTEGER NN",
    "updated_at INTEGER NN",
    ...PENDING,
  ],
  pos_counters: ["company_id TEXT PK", "current_value INTEGER NN =0"],
  pos_z_reports: [
    "company_id TEXT NN PK1",
    "device_code TEXT NN PK2",
    "number INTEGER NN PK3",
    "day TEXT NN",
    "closed_at INTEGER NN",
    "report TEXT NN",
  ],
  fiscal_journal: [
    "company_id TEXT NN PK1",
    "device_code TEXT NN PK2",
    "seq INTEGER NN PK3",
    "recorded_at INTEGER NN",
    "kind TEXT NN",
    "body TEXT NN",
    "prev_hash TEXT NN",
    "hash TEXT NN",
  ],
  pos_closings: [
    "company_id TEXT NN PK1",
    "device_code TEXT NN PK2",
    "kind TEXT NN PK3",
    "number INTEGER NN PK4",
    "period_key TEXT",
    "from_seq INTEGER NN",
    "to_seq INTEGER NN",
    "closed_at INTEGER NN",
    "closing TEXT NN",
    "signature TEXT NN",
  ],
  fiscal_journal_checkpoints: [
    "company_id TEXT NN PK1",
    "device_code TEXT NN PK2",
    "seq INTEGER NN",
    "hash TEXT NN",
  ],
  media_cache: [
    "source_url TEXT PK",
    "remote_version TEXT",
    "local_path TEXT",
    "mime_type TEXT",
    "byte_size INTEGER",
    "status TEXT NN ='pending'",
    "error TEXT",
    "updated_at INTEGER NN",
    "last_accessed_at INTEGER",
  ],
  _sync_state: ["company_id TEXT NN ='' PK1", "entity TEXT NN PK2", "cursor TEXT"],
  _outbox: [
    "op_id TEXT PK",
    "entity TEXT NN",
    "entity_id TEXT NN",
    "op_type TEXT NN",
    "base_version INTEGER",
    "payload TEXT",
    "created_at INTEGER NN",
    "status TEXT NN ='pending'",
    "last_error TEXT",
  ],
  _local_identity: ["id INTEGER PK", "company_id TEXT"],
};

const DIRTY = "_sync_status != 'synced'";

// name → [table, key columns in order (" DESC" when descending), WHERE clause of a partial index]
const INDEXES: Record<string, [string, string, string?]> = {
  idx_products_shop: ["products", "shop_id"],
  idx_products_title: ["products", "title"],
  idx_products_dirty: ["products", "_sync_status", DIRTY],
  idx_products_barcode: ["products", "barcode"],
  idx_variants_product: ["product_variants", "product_id"],
  idx_variants_barcode: ["product_variants", "barcode"],
  idx_variants_sku: ["product_variants", "sku"],
  idx_collections_company: ["collections", "company_id"],
  idx_product_collections_collection: ["product_collections", "collection_id"],
  idx_product_shops_shop: ["product_shops", "shop_id, product_id"],
  idx_shops_company: ["shops", "company_id"],
  idx_shops_name: ["shops", "name"],
  idx_discounts_company: ["discounts", "company_id"],
  idx_discounts_code: ["discounts", "code"],
  idx_discounts_active: ["discounts", "active"],
  idx_discount_shops_shop: ["discount_shops", "shop_id, discount_id"],
  idx_taxes_company: ["taxes", "company_id"],
  idx_taxes_name: ["taxes", "name"],
  idx_customers_company: ["customers", "company_id"],
  idx_customers_name: ["customers", "name"],
  idx_customers_phone: ["customers", "phone"],
  idx_customers_dirty: ["customers", "_sync_status", DIRTY],
  idx_users_company: ["users", "company_id"],
  idx_users_name: ["users", "name"],
  idx_companies_name: ["companies", "name"],
  idx_treasury_accounts_company: ["treasury_accounts", "company_id"],
  idx_treasury_accounts_shop: ["treasury_accounts", "shop_id"],
  idx_treasury_accounts_label: ["treasury_accounts", "label"],
  idx_pos_drafts_company_shop: ["pos_drafts", "company_id, shop_id, saved_at DESC"],
  idx_orders_company_shop: ["orders", "company_id, shop_id, created_at DESC"],
  idx_orders_reference: ["orders", "reference"],
  idx_orders_dirty: ["orders", "_sync_status", DIRTY],
  idx_orders_company_created: ["orders", "company_id, created_at"],
  idx_order_products_order: ["order_products", "order_id"],
  idx_order_products_variant: ["order_products", "variant_id"],
  idx_payments_order: ["payments", "order_id, created_at"],
  idx_payments_dirty: ["payments", "_sync_status", DIRTY],
  idx_media_cache_status: ["media_cache", "status"],
  idx_outbox_pending: ["_outbox", "status, created_at"],
  idx_outbox_failed: ["_outbox", "status, entity, entity_id"],
};

const DESCRIPTIONS = [
  "create products table",
  "create sync state and outbox tables",
  "create customers table",
  "create POS reference tables (shops, discounts, taxes)",
  "create identity tables (users, companies)",
  "create product_variants table",
  "create offline POS transaction tables",
  "create offline product media cache",
  "create treasury accounts reference table",
  "add original product media fallback",
  "persist sync outbox rejection errors",
  "scope POS products and discounts by shop",
  "local per-company POS order counter",
  "pulled orders: customer name and billing status",
  "company feature flags and user permissions",
  "collections, product type, menus and variant services",
  "scope pull cursors by company and track local identity",
  "index product barcodes",
  "day reports and order taxes",
  "catalogue search index",
  "fiscal journal and period closings",
];
const LEDGER_COLUMNS = ["version", "description", "installed_on", "success", "checksum", "execution_time"];

const NOW = 1_700_000_000_000;

// [table, columns written (the first is the key), what the row must then hold]
const DEFAULTS: Array<[string, Row, Row]> = [
  [
    "orders",
    { id: uid("order"), company_id: "c", shop_id: "s", reference: "T-1", created_at: NOW, updated_at: NOW },
    {
      _sync_status: "pending",
      status: "pending",
      source: "POS",
      subtotal: 0,
      discount_total: 0,
      tax_total: 0,
      amount: 0,
      _deleted: 0,
      _server_updated_at: null,
      customer_name: null,
    },
  ],
  [
    "payments",
    { id: uid("payment"), order_id: "o", company_id: "c", shop_id: "s", method: "cash", amount: 12.5, created_at: NOW, updated_at: NOW },
    { _sync_status: "pending", _deleted: 0, amount: 12.5, created_at: NOW },
  ],
  ["shops", { id: uid("shop"), company_id: "c" }, { _sync_status: "synced", _deleted: 0, _local_updated_at: null }],
  [
    "discounts",
    { id: uid("discount"), company_id: "c" },
    { public_status: "published", active: 1, application_strategy: null, _sync_status: "synced" },
  ],
  ["products", { id: uid("product"), shop_id: "s" }, { is_active: 1, _sync_status: "synced", type: null, menus: null }],
  [
    "product_variants",
    { id: uid("variant"), product_id: "p" },
    { follow_stock: 0, stock_quantity: null, service: null, _sync_status: "synced" },
  ],
  ["taxes", { id: uid("tax"), company_id: "c" }, { is_active: 1, is_withholding: 0, _sync_status: "synced" }],
  ["media_cache", { source_url: `https://images.invalid/${uid("image")}.png`, updated_at: NOW }, { status: "pending", local_path: null }],
  ["pos_counters", { company_id: uid("counter") }, { current_value: 0 }],
  ["_sync_state", { entity: uid("entity") }, { company_id: "", cursor: null }],
];

// [what the index serves, query, its values, index that must serve it]
const ACCESS_PATHS: Array<[string, string, string[], string]> = [
  ["payments of an order in payment order", "SELECT id FROM payments WHERE order_id = ? ORDER BY created_at", ["o"], "idx_payments_order"],
  [
    "the newest orders of a shop",
    "SELECT id FROM orders WHERE company_id = ? AND shop_id = ? ORDER BY created_at DESC",
    ["c", "s"],
    "idx_orders_company_shop",
  ],
  [
    "the newest drafts of a shop",
    "SELECT id FROM pos_drafts WHERE company_id = ? AND shop_id = ? ORDER BY saved_at DESC",
    ["c", "s"],
    "idx_pos_drafts_company_shop",
  ],
  ["the pending outbox in push order", "SELECT op_id FROM _outbox WHERE status = ? ORDER BY created_at", ["pending"], "idx_outbox_pending"],
  ...["products", "customers", "orders", "payments"].map(
    (t): [string, string, string[], string] => [`unsynced ${t}`, `SELECT id FROM ${t} WHERE ${DIRTY}`, [], `idx_${t}_dirty`],
  ),
];

// In beforeEach, not beforeAll: without the server every test must fail, not be skipped.
beforeEach(async () => {
  useHostTransport();
  await invoke("sql.load", { db: DB });
  await execute("PRAGMA busy_timeout=5000;");
});

describe("local store schema on a fresh installation", () => {
  it("loads the database under its address", async () => {
    await expect(invoke("sql.load", { db: DB })).resolves.toBe(DB);
  });

  it.each(Object.entries(TABLES))("%s has exactly its columns, in order", async (table, specs) => {
    const rows = await select("SELECT * FROM pragma_table_info(?)", [table]);
    expect(rows).toEqual(specs.map(column));
  });

  it("declares no foreign keys", async () => {
    const rows = await select(
      `SELECT m.name, f."table" FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table'`,
    );
    expect(rows).toEqual([]);
  });

  it("gives each table exactly its named indexes", async () => {
    for (const table of Object.keys(TABLES)) {
      const rows = await select(`SELECT name FROM pragma_index_list(?) WHERE origin = 'c' ORDER BY name`, [table]);
      const expected = Object.entries(INDEXES)
        .filter(([, [t]]) => t === table)
        .map(([name]) => name)
        .sort();
      expect(rows.map((r) => r.name), table).toEqual(expected);
    }
  });

  it.each(Object.entries(INDEXES))("%s has its key columns and WHERE clause", async (name, [table, keys, where]) => {
    const [entry] = await select(`SELECT tbl_name, sql FROM sqlite_master WHERE type = 'index' AND name = ?`, [name]);
    expect(entry?.tbl_name).toBe(table);
    const sql = String(entry?.sql);
    expect(sql).toMatch(/^CREATE INDEX /);

    const parts = await select(`SELECT name, "desc" FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno`, [name]);
    expect(parts.map((p) => (p.desc ? `${p.name} DESC` : p.name)).join(", ")).toBe(keys);

    const clause = /\sWHERE\s+([\s\S]*)$/i.exec(sql)?.[1]?.replace(/\s+/g, " ").trim();
    expect(clause).toBe(where);
  });

  it.each(ACCESS_PATHS)("serves %s through its index, without sorting", async (_what, query, values, index) => {
    const plan = await select(`EXPLAIN QUERY PLAN ${query}`, values);
    const details = plan.map((step) => String(step.detail));
    expect(details.some((d) => new RegExp(`USING (COVERING )?INDEX ${index}\\b`).test(d)), details.join(" | ")).toBe(true);
    expect(details.filter((d) => d.includes("TEMP B-TREE"))).toEqual([]);
  });
});

describe("defaults of rows written without them", () => {
  it.each(DEFAULTS)("%s", async (table, written, expected) => {
    const names = Object.keys(written);
    const key = names[0]!;
    const [row] = await select(
      `INSERT INTO ${table} (${names.join(", ")}) VALUES (${names.map(() => "?").join(", ")}) RETURNING *`,
      Object.values(written),
    );
    try {
      expect(row).toMatchObject({ ...written, ...expected });
    } finally {
      await execute(`DELETE FROM ${table} WHERE ${key} = ?`, [written[key]]);
    }
  });
});

describe("pull cursors keyed by company and entity", () => {
  it("keeps one cursor per company for the same entity and refuses a second row for a pair", async () => {
    const entity = uid("entity");
    const [a, b] = [uid("company"), uid("company")];
    try {
      for (const [company, cursor] of [[a, "10"], [b, "3"]]) {
        await expect(
          execute("INSERT INTO _sync_state (company_id, entity, cursor) VALUES (?, ?, ?)", [company, entity, cursor]),
        ).resolves.toEqual([1, expect.any(Number)]);
      }
      const duplicate = await rejection(
        execute("INSERT INTO _sync_state (company_id, entity, cursor) VALUES (?, ?, ?)", [a, entity, "11"]),
      );
      expect(duplicate).toMatch(/^error returned from database:.*UNIQUE constraint failed: _sync_state\.company_id, _sync_state\.entity/);

      const rows = await select("SELECT company_id, cursor FROM _sync_state WHERE entity = ? ORDER BY cursor", [entity]);
      expect(rows).toEqual([
        { company_id: a, cursor: "10" },
        { company_id: b, cursor: "3" },
      ]);
    } finally {
      await execute("DELETE FROM _sync_state WHERE entity = ?", [entity]);
    }
  });
});

describe("local identity", () => {
  // An upsert that keeps whatever company is recorded: a missing row and a NULL company both
  // mean "no company recorded", so running it leaves the identity as it was.
  const KEEPING_UPSERT =
    "INSERT INTO _local_identity (id, company_id) VALUES (?, NULL) ON CONFLICT(id) DO UPDATE SET company_id = _local_identity.company_id";

  it.each([[2], [0], [-1]])("refuses the row id %s", async (id) => {
    const text = await rejection(execute(KEEPING_UPSERT, [id]));
    expect(text).toMatch(/^error returned from database:.*CHECK constraint failed/);
  });

  it("accepts the row id 1 and never holds another", async () => {
    await expect(execute(KEEPING_UPSERT, [1])).resolves.toEqual([1, expect.any(Number)]);
    await expect(select("SELECT id FROM _local_identity")).resolves.toEqual([{ id: 1 }]);
    await execute("DELETE FROM _local_identity WHERE id = 1 AND company_id IS NULL");
  });
});

describe("migration ledger", () => {
  it("records every version from 1, applied, with their descriptions and script digests", async () => {
    const tables = await select(`SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'`);
    const candidates = tables.map((t) => String(t.name)).filter((name) => !(name in TABLES));
    const ledgers: string[] = [];
    for (const name of candidates) {
      const cols = await select("SELECT name FROM pragma_table_info(?)", [name]);
      if (cols.map((c) => c.name).join() === LEDGER_COLUMNS.join()) ledgers.push(name);
    }
    expect(ledgers).toHaveLength(1);

    const scripts = readdirSync(MIGRATIONS_DIR)
      .filter((f) => /^\d{3}_[a-z0-9_]+\.sql$/.test(f))
      .sort();
    expect(scripts.map((f) => Number(f.slice(0, 3)))).toEqual(DESCRIPTIONS.map((_, i) => i + 1));

    const rows = await select(
      `SELECT version, description, success, checksum, execution_time FROM "${ledgers[0]}" ORDER BY version`,
    );
    expect(rows).toEqual(
      scripts.map((file, i) => ({
        version: i + 1,
        description: DESCRIPTIONS[i],
        success: true,
        checksum: [...createHash("sha384").update(readFileSync(join(MIGRATIONS_DIR, file))).digest()],
        execution_time: expect.any(Number),
      })),
    );
    expect(rows.every((r) => Number(r.execution_time) >= 0)).toBe(true);
  });

  it("lists the same descriptions in the file the host compiles in", () => {
    const lines = readFileSync(join(MIGRATIONS_DIR, "descriptions.txt"), "utf8").trimEnd().split("\n");
    expect(lines).toEqual(DESCRIPTIONS.map((d, i) => `${i + 1}\t${d}`));
  });
});
