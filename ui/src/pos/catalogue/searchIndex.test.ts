// The catalogue's search index against a real migrated database, written the way a pull writes it.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { productsHandler } from "../../sync/handlers/products";
import { deleteOf, freshDatabase, upsertOf } from "../../sync/handlers/test-support";
import { localReset } from "../../sync/localReset";
import { CATALOGUE_TUNING, catalogueStatement, listCatalogue } from "./catalogue";
import { buildSearchIndex, searchIndexReady } from "./searchIndex";

const ADDRESS = "sqlite:pos-search-index-test.db";
let db: Database;

beforeEach(async () => {
  db = await freshDatabase(ADDRESS);
  await db.executeBatch([
    { query: "DELETE FROM _sync_state", values: [] },
    { query: "INSERT INTO _local_identity (id, company_id) VALUES (1, 'co1') ON CONFLICT (id) DO UPDATE SET company_id = 'co1'", values: [] },
  ]);
});

type Snapshot = Record<string, unknown>;
const product = (id: string, title: string, variants: Snapshot[] = [], extra: Snapshot = {}): Snapshot => ({
  id, company_id: "co1", shop_ids: ["shop-a"], title, price: 1000, is_active: true, variants, ...extra,
});
const seed = (...snapshots: Snapshot[]) => productsHandler.applyChanges(db, snapshots.map((s) => upsertOf(String(s.id), s)));

const SEARCHES = ["savon", "SAV", "lait", "BAR-77", "7701", "noir", "rouge", "zz-aucun", "sa"];

// Every search gives the same lines through the index as by reading every row.
async function expectIndexAgreesWithScan() {
  for (const search of SEARCHES) {
    const read = async (indexed: boolean) => {
      const { query, values } = catalogueStatement({ search }, CATALOGUE_TUNING, indexed);
      return (await db.select<{ id: string }[]>(query, values)).map((r) => r.id);
    };
    expect(await read(true), search).toEqual(await read(false));
  }
  // The index holds exactly the rows' current texts.
  await db.execute("INSERT INTO product_search (product_search, rank) VALUES ('integrity-check', 1)");
  await db.execute("INSERT INTO variant_search (variant_search, rank) VALUES ('integrity-check', 1)");
}

describe("the catalogue search index", () => {
  it("is built once after a sync, then kept by the rows' own changes", async () => {
    await seed(
      product("savon", "Savon noir", [{ id: "s-1", title: "250 g", sku: "SAV-1", barcode: "7701" }, { id: "s-2", title: "500 g", sku: "SAV-2" }]),
      product("lait", "Lait", [], { sku: "BAR-77", barcode: "5501" }),
    );
    expect(await searchIndexReady(db)).toBe(false);
    expect(await buildSearchIndex(db)).toBe(true);
    expect(await searchIndexReady(db)).toBe(true);
    expect(await buildSearchIndex(db)).toBe(false);
    await expectIndexAgreesWithScan();

    // A rename, a new sku, a variant gone, a new product, a product deleted: the next pull's writes.
    await seed(
      product("savon", "Savon rouge", [{ id: "s-1", title: "250 g", sku: "NOIR-1", barcode: "7701" }]),
      product("the", "Thé noir", [{ id: "t-1", title: "Sachet", barcode: "7702" }]),
    );
    await productsHandler.applyChanges(db, [deleteOf("lait")]);
    await expectIndexAgreesWithScan();
    const items = await listCatalogue(db, { search: "noir" });
    expect(items.map((i) => i.id)).toEqual(["s-1", "t-1"]);
  });

  it("is set aside when another company's data is wiped, and built again after its first pull", async () => {
    await seed(product("savon", "Savon noir", [{ id: "s-1", title: "250 g", sku: "SAV-1" }]));
    await buildSearchIndex(db);
    expect(await localReset("co2", ADDRESS)).toBe(true);
    expect(await searchIndexReady(db)).toBe(false);
    expect(await db.select("SELECT count(*) AS n FROM product_search")).toEqual([{ n: 0 }]);

    // Rows written before the rebuild are in it; the search reads every row until then.
    await seed(product("cafe", "Café noir", [{ id: "c-1", title: "Moulu", sku: "CAF-1" }]));
    expect((await listCatalogue(db, { search: "noir" })).map((i) => i.id)).toEqual(["c-1"]);
    await buildSearchIndex(db);
    await expectIndexAgreesWithScan();
    expect((await listCatalogue(db, { search: "noir" })).map((i) => i.id)).toEqual(["c-1"]);
  });
});
