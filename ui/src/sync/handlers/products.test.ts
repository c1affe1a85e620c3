// Products, their shop and collection sets and their variants, against a real migrated database
// through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { productsHandler } from "./products";
import { deleteOf, freshDatabase, rows, upsertOf } from "./test-support";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:sync-handlers-products-test.db");
});

const product = (extra: Record<string, unknown>) => ({ id: "p1", company_id: "co1", title: "Baguette", ...extra });
const variant = (id: string, extra: Record<string, unknown> = {}) => ({ id, product_id: "p1", title: id, ...extra });
const apply = (...snapshots: Record<string, unknown>[]) =>
  productsHandler.applyChanges(db, snapshots.map((s) => upsertOf(String(s.id), s)));

const membership = (table: "product_shops" | "product_collections", column: "shop_id" | "collection_id") =>
  rows(db, `SELECT ${column} AS id FROM ${table} WHERE product_id = 'p1' ORDER BY ${column}`).then((r) =>
    r.map((x) => x.id),
  );
const variants = () => rows(db, "SELECT id, product_id, _deleted FROM product_variants ORDER BY id");

describe("product shop and collection sets", () => {
  it.each<[string, Record<string, unknown>, string, string[]]>([
    ["the first listed shop, with both memberships", { shop_ids: ["s2", "s1"] }, "s2", ["s1", "s2"]],
    ["duplicates collapsing", { shop_ids: ["s1", "s1", ""] }, "s1", ["s1"]],
    ["its shop_id with an empty list, no membership", { shop_ids: [], shop_id: "s9" }, "s9", []],
    ["its company without any shop", { shop_id: "" }, "co1", []],
    ["the empty text with no owner at all", { company_id: null }, "", []],
  ])("stores %s", async (_case, extra, shopId, memberships) => {
    await apply(product(extra));
    expect(await rows(db, "SELECT shop_id FROM products")).toEqual([{ shop_id: shopId }]);
    expect(await membership("product_shops", "shop_id")).toEqual(memberships);
  });

  it("replaces both sets at every pull", async () => {
    await apply(product({ shop_ids: ["s1", "s2"], collection_ids: ["c1", "c2"] }));
    await apply(product({ shop_ids: ["s3"], collection_ids: ["c2", 7] }));
    expect(await membership("product_shops", "shop_id")).toEqual(["s3"]);
    expect(await membership("product_collections", "collection_id")).toEqual(["7", "c2"]);

    await apply(product({}));
    expect(await membership("product_shops", "shop_id")).toEqual([]);
    expect(await membership("product_collections", "collection_id")).toEqual([]);
  });
});

describe("product columns", () => {
  it("maps values, media and menus", async () => {
    await apply(
      product({
        price: "1500", is_active: true, type: "menu", updated_at: 1700000000000,
        medias: [{ thumb: "https://m/t.webp", url: "https://m/f.jpg", id: 42 }],
        menus: [{ title: "Boisson" }],
      }),
      { id: "p2", title: "Sans rien", price: "abc", menus: [] },
    );
    expect(await rows(db, "SELECT * FROM products ORDER BY id")).toEqual([
      expect.objectContaining({
        id: "p1", price: 1500, is_active: 1, type: "menu", image_url: "https://m/t.webp",
        image_fallback_url: "https://m/f.jpg", image_version: "42", menus: '[{"title":"Boisson"}]',
        _server_updated_at: 1700000000000, _sync_status: "synced", _deleted: 0,
      }),
      expect.objectContaining({
        id: "p2", price: null, is_active: 0, image_url: null, image_fallback_url: null, image_version: null, menus: null,
      }),
    ]);
  });
});

describe("variants", () => {
  it("maps a variant, giving one listed without owner to the product", async () => {
    await apply(
      product({
        variants: [
          {
            id: "v1", company_id: 3, price: "2.5", options: [0, 1], follow_stock: 1, stock_quantity: "12",
            position: 2, service: { duration: 30 }, updated_at: 1700000000001, image: "https://m/v.jpg",
          },
        ],
      }),
    );
    expect(await rows(db, "SELECT * FROM product_variants")).toEqual([
      expect.objectContaining({
        id: "v1", product_id: "p1", company_id: "3", price: 2.5, options: "[0,1]", follow_stock: 1,
        stock_quantity: 12, quantity_alert: null, position: 2, service: '{"duration":30}',
        image_url: "https://m/v.jpg", image_fallback_url: null, image_version: "1700000000001",
        _server_updated_at: 1700000000001, _deleted: 0,
      }),
    ]);
  });

  it("soft-deletes the variants missing from a shrinking list, all of them for an empty list, and revives them", async () => {
    await apply(product({ variants: [variant("v1"), variant("v2"), variant("v3")] }));
    await apply(product({ variants: [variant("v2")] }));
    expect(await variants()).toEqual([
      { id: "v1", product_id: "p1", _deleted: 1 },
      { id: "v2", product_id: "p1", _deleted: 0 },
      { id: "v3", product_id: "p1", _deleted: 1 },
    ]);

    await apply(product({ variants: [] }));
    expect((await variants()).map((v) => v._deleted)).toEqual([1, 1, 1]);

    await apply(product({ variants: [variant("v3"), "junk", { title: "sans id" }] }));
    expect(await variants()).toEqual([
      { id: "v1", product_id: "p1", _deleted: 1 },
      { id: "v2", product_id: "p1", _deleted: 1 },
      { id: "v3", product_id: "p1", _deleted: 0 },
    ]);
  });

  it("leaves the variants of other products alone", async () => {
    await apply(
      product({ variants: [variant("v1")] }),
      { id: "p2", variants: [variant("w1", { product_id: "p2" })] },
    );
    await apply(product({ variants: "none" }));
    expect(await variants()).toEqual([
      { id: "v1", product_id: "p1", _deleted: 1 },
      { id: "w1", product_id: "p2", _deleted: 0 },
    ]);
  });
});

describe("product deletion", () => {
  it("soft-deletes the product and its variants and drops its memberships, and nothing of another product", async () => {
    await apply(
      product({ shop_ids: ["s1"], collection_ids: ["c1"], variants: [variant("v1"), variant("v2")] }),
      { id: "p2", shop_ids: ["s1"], collection_ids: ["c1"], variants: [variant("w1", { product_id: "p2" })] },
    );
    await productsHandler.applyChanges(db, [deleteOf("p1", "1700000000000")]);

    expect(await rows(db, "SELECT id, _deleted, _server_updated_at FROM products ORDER BY id")).toEqual([
      { id: "p1", _deleted: 1, _server_updated_at: 1700000000000 },
      { id: "p2", _deleted: 0, _server_updated_at: null },
    ]);
    expect(await variants()).toEqual([
      { id: "v1", product_id: "p1", _deleted: 1 },
      { id: "v2", product_id: "p1", _deleted: 1 },
      { id: "w1", product_id: "p2", _deleted: 0 },
    ]);
    expect(await rows(db, "SELECT product_id FROM product_shops")).toEqual([{ product_id: "p2" }]);
    expect(await rows(db, "SELECT product_id FROM product_collections")).toEqual([{ product_id: "p2" }]);
  });
});
