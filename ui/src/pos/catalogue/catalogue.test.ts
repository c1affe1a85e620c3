// The catalogue reads against a real migrated database through the host router, seeded the way
// a pull writes it: through the product and collection handlers.
import { beforeEach, describe, expect, it } from "vitest";
import { assetUrl, type BatchStatement, type Database } from "../../bridge";
import { collectionsHandler } from "../../sync/handlers/simple";
import { productsHandler } from "../../sync/handlers/products";
import { deleteOf, freshDatabase, upsertOf } from "../../sync/handlers/test-support";
import {
  barcodeStatement,
  CATALOGUE_LIMIT,
  CATALOGUE_TUNING,
  catalogueStatement,
  findByBarcode,
  listCatalogue,
  listCollections,
  type CatalogueTuning,
} from "./catalogue";
import { buildSearchIndex } from "./searchIndex";
import type { CatalogItem } from "./types";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-catalogue-test.db");
  await db.execute("DELETE FROM media_cache");
});

type Snapshot = Record<string, unknown>;

const product = (id: string, title: string, extra: Snapshot = {}): Snapshot => ({
  id, company_id: "co1", shop_ids: ["shop-a"], title, price: 1000, is_active: true, ...extra,
});
const variant = (id: string, title: string, extra: Snapshot = {}): Snapshot => ({ id, title, price: 500, ...extra });

const seedProducts = (...snapshots: Snapshot[]) =>
  productsHandler.applyChanges(db, snapshots.map((s) => upsertOf(String(s.id), s)));
const seedCollections = (...snapshots: Snapshot[]) =>
  collectionsHandler.applyChanges(db, snapshots.map((s) => upsertOf(String(s.id), { company_id: "co1", ...s })));

const list = (search = "", extra: { shopId?: string | null; collectionId?: string | null } = {}) =>
  listCatalogue(db, { search, ...extra });
const titles = (items: CatalogItem[]) => items.map((i) => i.title);

describe("catalogue lines", () => {
  it("lists live variants, and a product whose variants are all deleted as its own line", async () => {
    await seedProducts(
      product("tee", "T-shirt", {
        variants: [
          variant("tee-r", "Rouge", { price: 2500, sku: "TS-R", barcode: "111", follow_stock: 1, stock_quantity: 4, position: 1 }),
          variant("tee-b", "Default Title", { price: null, position: 2, service: { id: "svc", duration_minutes: 30 } }),
        ],
      }),
      product("mug", "Mug", { price: 1800, sku: "MUG", variants: [variant("mug-1", "Blanc", { follow_stock: 1, stock_quantity: 2 })] }),
    );
    // The next pull lists no variant: both are soft-deleted.
    await seedProducts(product("mug", "Mug", { price: 1800, sku: "MUG", variants: [] }));

    const items = await list();
    expect(items).toEqual([
      expect.objectContaining({
        id: "mug", productId: "mug", variantId: null, companyId: null, title: "Mug", variantTitle: "Mug",
        price: 1800, sku: "MUG", followStock: false, stockQuantity: null, service: null,
      }),
      expect.objectContaining({
        id: "tee-r", productId: "tee", variantId: "tee-r", title: "T-shirt - Rouge", price: 2500, sku: "TS-R",
        barcode: "111", followStock: true, stockQuantity: 4,
      }),
      expect.objectContaining({
        id: "tee-b", title: "T-shirt", variantTitle: "T-shirt", price: 0, followStock: false,
        service: { id: "svc", durationMinutes: 30, bufferMinutes: null, professionals: [] },
      }),
    ]);
  });

  it("lists an inactive or deleted product nowhere, not even by barcode", async () => {
    await seedProducts(
      product("off", "Inactif", { is_active: false, barcode: "P-OFF", variants: [variant("off-1", "Un", { barcode: "V-OFF" })] }),
      product("off2", "Inactif sans variante", { is_active: 0, barcode: "P-OFF2" }),
      product("gone", "Supprimé", { barcode: "P-GONE" }),
    );
    await productsHandler.applyChanges(db, [deleteOf("gone")]);

    expect(await list()).toEqual([]);
    for (const code of ["P-OFF", "V-OFF", "P-OFF2", "P-GONE"]) expect(await findByBarcode(db, code)).toBeNull();
  });

  it("carries menus and the product type", async () => {
    await seedProducts(
      product("menu", "Menu midi", {
        type: "menu",
        menus: [{ id: "g1", name: "Boisson", min_choices: 0, options: [{ id: "o1", name: "Eau", price_adjustment: 200 }] }],
      }),
    );
    const [item] = await list();
    expect(item).toMatchObject({
      productType: "menu",
      menus: [{ id: "g1", name: "Boisson", required: false, minChoices: 0, maxChoices: 1, options: [{ id: "o1", name: "Eau", priceAdjustment: 200 }] }],
    });
  });
});

describe("order", () => {
  it("puts out-of-stock lines last whatever their titles, then sorts by title ignoring case, then by position", async () => {
    await seedProducts(
      product("a", "abricot", { variants: [variant("a-1", "Vide", { follow_stock: 1, stock_quantity: 0 })] }),
      product("b", "Banane", {
        variants: [
          variant("b-3", "Trois", { position: 3 }),
          variant("b-0", "Sans position", { position: null }),
          variant("b-1", "Une", { position: 1, follow_stock: 1, stock_quantity: 2 }),
          variant("b-neg", "Négative", { position: 2, follow_stock: 1, stock_quantity: -1 }),
        ],
      }),
      product("c", "cerise", { variants: [variant("c-1", "Non suivi", { follow_stock: 1, stock_quantity: null })] }),
      product("z", "Zeste"),
      product("blank", "   "),
    );

    expect((await list()).map((i) => i.id)).toEqual([
      "b-0", "b-1", "b-3", // Banane, by position (none counts as 0)
      "blank", // "Produit"
      "z",
      "a-1", // out of stock
      "b-neg", // negative stock
      "c-1", // follows stock without quantity
    ]);
  });

  it("sorts titles in French order, out-of-stock lines still last and a product's variants together", async () => {
    await seedProducts(
      product("cubes", "Cubes bouillon"),
      product("cable", "Câble USB", {
        variants: [variant("cable-2", "2 m", { position: 2 }), variant("cable-1", "1 m", { position: 1 })],
      }),
      product("broch", "Brochettes"),
      product("batons", "Bâtons de manioc"),
      product("eponges", "Éponges (lot de 3)"),
      product("zeste", "zeste"),
      product("ebene", "Ébène", { variants: [variant("ebene-1", "Vide", { follow_stock: 1, stock_quantity: 0 })] }),
      product("avocat", "avocat", { variants: [variant("avocat-1", "Vide", { follow_stock: 1, stock_quantity: 0 })] }),
    );

    expect((await list()).map((i) => i.id)).toEqual([
      "batons", "broch", "cable-1", "cable-2", "cubes", "eponges", "zeste",
      "avocat-1", "ebene-1", // out of stock
    ]);
  });

  it("caps the list at 500 lines, keeping the first ones", async () => {
    const count = CATALOGUE_LIMIT + 20;
    const statements = Array.from({ length: count }, (_, i) => ({
      query: "INSERT INTO products (id, shop_id, title, price, is_active) VALUES (?, 'shop-a', ?, 100, 1)",
      values: [`bulk-${i}`, `Article ${String(i).padStart(4, "0")}`],
    }));
    await db.executeBatch(statements);

    const items = await list();
    expect(items).toHaveLength(CATALOGUE_LIMIT);
    expect(items[0]!.title).toBe("Article 0000");
    expect(items.at(-1)!.title).toBe(`Article ${String(CATALOGUE_LIMIT - 1).padStart(4, "0")}`);
  });
});

describe("search", () => {
  beforeEach(async () => {
    await seedProducts(
      product("tee", "T-shirt", {
        variants: [
          variant("tee-r", "Rouge", { sku: "TS-R", barcode: "3760001" }),
          variant("tee-d", "Default Title", { sku: "TS-D" }),
        ],
      }),
      product("promo", "Remise 100% coton", { sku: "PRM_01" }),
      product("other", "Remise 100 coton", { sku: "PRMX01" }),
      product("quote", "L'Oréal crème", { barcode: "4400" }),
      product("titi", "Petit pain"),
    );
  });

  it.each<[string, string[]]>([
    ["", ["Remise 100 coton", "L'Oréal crème", "Petit pain", "Remise 100% coton", "T-shirt - Rouge", "T-shirt"]],
    ["   ", ["Remise 100 coton", "L'Oréal crème", "Petit pain", "Remise 100% coton", "T-shirt - Rouge", "T-shirt"]],
    ["rouge", ["T-shirt - Rouge"]], // variant title, any case
    ["  T-SHIRT ", ["T-shirt - Rouge", "T-shirt"]], // product title, trimmed
    ["ts-d", ["T-shirt"]], // variant sku
    ["60001", ["T-shirt - Rouge"]], // variant barcode
    ["4400", ["L'Oréal crème"]], // product barcode of a line without variant
    ["100%", ["Remise 100% coton"]],
    ["M_0", ["Remise 100% coton"]],
    ["l'or", ["L'Oréal crème"]],
    ["%", ["Remise 100% coton"]],
    ["_", ["Remise 100% coton"]],
    ["\\", []],
    ["tit", ["Petit pain"]], // not every "Default Title" variant
  ])("%j finds %j", async (search, expected) => {
    expect(titles(await list(search)).sort()).toEqual([...expected].sort());
  });
});

// The statement reads through shortcuts (the first products by title, a broad search through
// all products) and falls back on reading everything; tiny sizes send these few rows down each way.
describe("the same lines whatever the shortcuts", () => {
  const tunings: [string, CatalogueTuning][] = [
    ["the default sizes", CATALOGUE_TUNING],
    ["heads too short to decide", { lines: 4, headProducts: 2, broadMatches: 100 }],
    ["heads that decide", { lines: 4, headProducts: 6, broadMatches: 100 }],
    ["broad searches read through the head of all products", { lines: 4, headProducts: 5, broadMatches: 1 }],
    ["broad searches whose head falls short", { lines: 4, headProducts: 1, broadMatches: 1 }],
    ["no head at all", { lines: CATALOGUE_LIMIT, headProducts: 0, broadMatches: 0 }],
    ["two lines", { lines: 2, headProducts: 3, broadMatches: 0 }],
  ];

  beforeEach(async () => {
    // Seeded first, melon and zeste hold the first variants scanned: a broad search then expects
    // enough sellable lines from the head of all products to read it.
    await seedProducts(
      product("melon", "MELON rouge", { variants: [variant("m-1", "melon rouge clair")] }),
      product("zeste", "zeste", { variants: [variant("z-1", "Rouge", { follow_stock: 1, stock_quantity: 5, barcode: "7770" })] }),
      product("abricot", "Abricot", {
        variants: [
          variant("a-rouge", "Rouge", { sku: "A-1", follow_stock: 1, stock_quantity: 0 }),
          variant("a-bleu", "Bleu", { sku: "A-2" }),
        ],
      }),
      product("banane", "banane", { sku: "BAN-ROUGE", barcode: "777" }),
      product("cerise", "\tCerise", {
        variants: [
          variant("c-def", "Default Title", { sku: "C-1" }),
          variant("c-vif", "Rouge vif", { follow_stock: 1, stock_quantity: 0 }),
        ],
      }),
      product("datte", "Datte", { shop_ids: ["shop-b"], variants: [variant("d-rouge", "Rouge")] }),
      product("nul", "", { title: null, variants: [variant("n-rouge", "ROUGE")] }),
      product("sans-titre", "", { variants: [variant("e-rouge", "Rouge", { sku: "E-1" })] }),
      product("gorge", "Rouge-gorge", {
        variants: [variant("g-2", "Plume", { position: 2 }), variant("g-1", "Nid", { position: 1 })],
      }),
      product("figue", "Figue", { is_active: false, variants: [variant("f-rouge", "Rouge")] }),
      product("groseille", "Groseille \n", { sku: "G-ROUGE", variants: [variant("gr-1", "Rouge")] }),
      product("groseille2", "Groseille", { variants: [variant("gr2-1", "Blanche")] }),
      product("kiwi", "Kiwi", { sku: "K-ROUGE", barcode: "K-777", variants: [variant("k-vert", "Vert")] }),
    );
    // Groseille now sells as itself; its deleted variant must not bring it up.
    await seedProducts(product("groseille", "Groseille \n", { sku: "G-ROUGE", variants: [] }));
  });

  const ids = async (query: { search: string; shopId?: string }, tuning: CatalogueTuning, indexed = false) => {
    const { query: sql, values } = catalogueStatement(query, tuning, indexed);
    return (await db.select<{ id: string }[]>(sql, values)).map((r) => r.id);
  };

  // Titles trimmed and blank ones as "Produit" rank the products; equal titles go by product id.
  it.each<[string, string | undefined, string[]]>([
    ["", "shop-a", ["a-bleu", "banane", "c-def", "groseille", "gr2-1", "k-vert", "m-1", "n-rouge", "e-rouge", "g-1", "g-2", "z-1", "a-rouge", "c-vif"]],
    ["", undefined, ["a-bleu", "banane", "c-def", "d-rouge", "groseille", "gr2-1", "k-vert", "m-1", "n-rouge", "e-rouge", "g-1", "g-2", "z-1", "a-rouge", "c-vif"]],
    // Own variant titles, a product sku without live variant, a matching product with all its
    // variants; never a deleted variant, a "Default Title", nor the sku of a product with variants.
    ["rouge", undefined, ["banane", "d-rouge", "groseille", "m-1", "n-rouge", "e-rouge", "g-1", "g-2", "z-1", "a-rouge", "c-vif"]],
    ["rouge", "shop-a", ["banane", "groseille", "m-1", "n-rouge", "e-rouge", "g-1", "g-2", "z-1", "a-rouge", "c-vif"]],
    ["e", undefined, ["a-bleu", "banane", "c-def", "d-rouge", "groseille", "gr2-1", "k-vert", "m-1", "n-rouge", "e-rouge", "g-1", "g-2", "z-1", "a-rouge", "c-vif"]],
    ["777", undefined, ["banane", "z-1"]],
    ["tit", undefined, []],
    ["zz", "shop-a", []],
    // The search index folds "É" as it folds "e"; LIKE does not, and it decides.
    ["ROUGE-GORGE", undefined, ["g-1", "g-2"]],
    ["rougé", undefined, []],
    ["\"rouge\"", undefined, []],
  ])("%j in shop %s", async (search, shopId, expected) => {
    for (const [name, tuning] of tunings) {
      expect(await ids({ search, shopId }, tuning), name).toEqual(expected.slice(0, tuning.lines));
    }
    expect(await buildSearchIndex(db)).toBe(true);
    for (const [name, tuning] of tunings) {
      expect(await ids({ search, shopId }, tuning, true), `${name}, through the search index`).toEqual(expected.slice(0, tuning.lines));
    }
  });
});

describe("shop and collection filters", () => {
  beforeEach(async () => {
    await seedCollections(
      { id: "boissons", title: "Boissons" },
      { id: "chaudes", title: "Chaudes", parent_collection_id: "boissons" },
      { id: "froides", title: "Froides", parent_collection_id: "boissons" },
      { id: "cafes", title: "Cafés", parent_collection_id: "chaudes" },
      { id: "vide", title: "" },
    );
    await seedProducts(
      product("the", "Thé", { shop_ids: ["shop-a"], collection_ids: ["chaudes"] }),
      product("jus", "Jus", { shop_ids: ["shop-c", "shop-b"], collection_ids: ["froides"] }),
      product("espresso", "Espresso", { shop_ids: ["shop-a"], collection_ids: ["cafes"] }),
      product("eau", "Eau", { shop_ids: [], shop_id: "shop-b", collection_ids: ["boissons", "froides"] }),
      product("ancien", "Ancien", { is_active: false, collection_ids: ["froides"] }),
    );
  });

  it.each<[string | null, string[]]>([
    [null, ["Eau", "Espresso", "Jus", "Thé"]],
    ["shop-a", ["Espresso", "Thé"]],
    ["shop-b", ["Eau", "Jus"]], // Jus through product_shops only
    ["shop-c", ["Jus"]],
  ])("in shop %s", async (shopId, expected) => {
    expect(titles(await list("", { shopId }))).toEqual(expected);
  });

  it.each<[string, string | null, string[]]>([
    ["boissons", null, ["Eau", "Jus", "Thé"]], // itself and its direct children, not grandchildren
    ["boissons", "shop-a", ["Thé"]],
    ["chaudes", null, ["Espresso", "Thé"]],
    ["froides", "shop-b", ["Eau", "Jus"]],
    ["vide", null, []],
  ])("in collection %s and shop %s", async (collectionId, shopId, expected) => {
    expect(titles(await list("", { collectionId, shopId }))).toEqual(expected);
  });

  it("combines the search with both filters", async () => {
    expect(titles(await list("u", { shopId: "shop-b", collectionId: "froides" }))).toEqual(["Eau", "Jus"]);
    expect(titles(await list("j", { shopId: "shop-b", collectionId: "froides" }))).toEqual(["Jus"]);
  });

  it("lists collections by title with the counts of their own products", async () => {
    await seedCollections({ id: "autre", company_id: "co2", title: "Autre société" }, { id: "old", title: "Ancienne" });
    await collectionsHandler.applyChanges(db, [deleteOf("old")]);

    const counts = async (shopId?: string) =>
      (await listCollections(db, "co1", shopId)).map((c) => [c.title, c.parentId, c.productsCount]);
    expect(await counts()).toEqual([
      ["Boissons", null, 1],
      ["Cafés", "chaudes", 1],
      ["Chaudes", "boissons", 1],
      ["Collection", null, 0],
      ["Froides", "boissons", 2], // the inactive product is not counted
    ]);
    expect(await counts("shop-a")).toEqual([
      ["Boissons", null, 0],
      ["Cafés", "chaudes", 1],
      ["Chaudes", "boissons", 1],
      ["Collection", null, 0],
      ["Froides", "boissons", 0],
    ]);
    expect(await counts("shop-b")).toEqual([
      ["Boissons", null, 1],
      ["Cafés", "chaudes", 0],
      ["Chaudes", "boissons", 0],
      ["Collection", null, 0],
      ["Froides", "boissons", 2],
    ]);
  });

  it("keeps a parent whose products are all in its children", async () => {
    await seedProducts(product("eau", "Eau", { shop_ids: [], shop_id: "shop-b", collection_ids: ["froides"] }));
    const [parent] = await listCollections(db, "co1");
    expect(parent).toMatchObject({ id: "boissons", productsCount: 0 });
    expect(titles(await list("", { collectionId: "boissons" }))).toEqual(["Eau", "Jus", "Thé"]);
  });
});

describe("barcode lookup", () => {
  beforeEach(async () => {
    await seedProducts(
      product("tee", "T-shirt", {
        variants: [
          variant("tee-r", "Rouge", { sku: "3700", barcode: "3701" }),
          variant("tee-b", "Bleu", { barcode: "3702", follow_stock: 1, stock_quantity: 0 }),
        ],
      }),
      product("cafe", "Café", { sku: "5500", barcode: "5501" }),
      product("jus", "Jus", { shop_ids: ["shop-b"], variants: [variant("jus-1", "Orange", { barcode: "6601" })] }),
    );
  });

  it.each<[string, string | null, string | null]>([
    ["3701", null, "tee-r"],
    ["3702", null, "tee-b"], // out of stock still found: choosing it decides
    ["5501", null, "cafe"], // product without variant
    ["3700", null, null], // a sku
    ["5500", null, null],
    ["370", null, null], // no partial match
    ["6601", "shop-b", "jus-1"],
    ["6601", "shop-a", null],
    ["3701", "shop-b", null],
    ["", null, null],
  ])("%j in shop %s finds %s", async (code, shopId, expected) => {
    expect((await findByBarcode(db, code, shopId))?.id ?? null).toBe(expected);
  });

  it("returns the whole line", async () => {
    expect(await findByBarcode(db, "3701", "shop-a")).toMatchObject({
      id: "tee-r", productId: "tee", variantId: "tee-r", title: "T-shirt - Rouge", price: 500, barcode: "3701",
    });
  });

  it("does not find a deleted variant's barcode, nor the product it leaves", async () => {
    await seedProducts(product("cafe", "Café", { sku: "5500", barcode: "5501", variants: [variant("cafe-1", "Moulu", { barcode: "5502" })] }));
    expect(await findByBarcode(db, "5501")).toBeNull(); // the product now sells through its variant
    await seedProducts(product("cafe", "Café", { sku: "5500", barcode: "5501", variants: [] }));
    expect(await findByBarcode(db, "5502")).toBeNull();
    expect((await findByBarcode(db, "5501"))?.id).toBe("cafe");
  });
});

describe("images", () => {
  const media = (url: string, status: string, path: string | null) =>
    db.execute("INSERT INTO media_cache (source_url, status, local_path, updated_at) VALUES (?, ?, ?, 0)", [url, status, path]);

  it("shows only 'ready' cached files, the variant's image before the product's", async () => {
    await seedProducts(
      product("tee", "T-shirt", {
        image: "https://cdn/tee.jpg",
        variants: [
          variant("tee-r", "Rouge", { image: "https://cdn/rouge.jpg", position: 1 }),
          variant("tee-b", "Bleu", { position: 2 }),
          variant("tee-v", "Vert", { image: "https://cdn/vert.jpg", position: 3 }),
        ],
      }),
      product("mug", "Mug", { image: "https://cdn/mug.jpg" }),
    );
    await media("https://cdn/tee.jpg", "ready", "/cache/tee.jpg");
    await media("https://cdn/rouge.jpg", "ready", "/cache/rouge.jpg");
    await media("https://cdn/vert.jpg", "pending", "/cache/vert.jpg");
    await media("https://cdn/mug.jpg", "failed", "/cache/mug.jpg");

    const images = Object.fromEntries((await list()).map((i) => [i.id, i.imageSrc]));
    expect(images).toEqual({
      "tee-r": assetUrl("/cache/rouge.jpg"),
      "tee-b": assetUrl("/cache/tee.jpg"),
      "tee-v": null, // its own image is not ready; the product's is not used instead
      mug: null,
    });
  });
});

describe("query plans", () => {
  const plan = async ({ query, values }: BatchStatement) =>
    (await db.select<{ detail: string }[]>(`EXPLAIN QUERY PLAN ${query}`, values)).map((r) => r.detail);

  it("looks a barcode up through the variant and product barcode indexes", async () => {
    const details = await plan(barcodeStatement("3701", "shop-a"));
    expect(details).toContainEqual(expect.stringContaining("USING INDEX idx_variants_barcode (barcode=?)"));
    expect(details).toContainEqual(expect.stringContaining("USING INDEX idx_products_barcode (barcode=?)"));
    expect(details).toContainEqual(expect.stringContaining("USING COVERING INDEX sqlite_autoindex_product_shops_1"));
  });

  it("reads a selected collection's products from the collection index", async () => {
    const details = await plan(catalogueStatement({ search: "", collectionId: "boissons" }));
    expect(details).toContainEqual(expect.stringContaining("USING INDEX idx_product_collections_collection (collection_id=?)"));
    expect(details).toContainEqual(expect.stringContaining("USING INDEX idx_variants_product (product_id=?)"));
  });
});
