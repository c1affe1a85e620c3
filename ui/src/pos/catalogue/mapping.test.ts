import { describe, expect, it } from "vitest";
import { assetUrl } from "../../bridge";
import { catalogItemFromRow, itemTitle, parseMenus, parseService, productTitle, variantTitle, type CatalogueRow } from "./mapping";

describe("titles", () => {
  it.each<[string, unknown, string]>([
    ["trimmed", "  T-shirt ", "T-shirt"],
    ["blank", "   ", "Produit"],
    ["missing", null, "Produit"],
  ])("product title %s", (_case, raw, expected) => {
    expect(productTitle(raw)).toBe(expected);
  });

  it.each<[unknown, string, string, string]>([
    // variant title, product title → variant title, display title
    ["Default Title", "T-shirt", "T-shirt", "T-shirt"],
    ["DEFAULT TITLE", "T-shirt", "T-shirt", "T-shirt"],
    ["  default title ", "T-shirt", "T-shirt", "T-shirt"],
    ["", "T-shirt", "T-shirt", "T-shirt"],
    [null, "T-shirt", "T-shirt", "T-shirt"],
    ["Rouge", "T-shirt", "Rouge", "T-shirt - Rouge"],
    [" Rouge ", "T-shirt", "Rouge", "T-shirt - Rouge"],
    ["T-shirt rouge", "T-shirt", "T-shirt rouge", "T-shirt rouge"],
    ["Grand T-SHIRT", "T-shirt", "Grand T-SHIRT", "Grand T-SHIRT"],
  ])("variant %j of %s", (raw, product, expectedVariant, expectedTitle) => {
    expect(variantTitle(raw, product)).toBe(expectedVariant);
    expect(itemTitle(product, raw)).toBe(expectedTitle);
  });
});

describe("parseMenus", () => {
  it.each<[string, unknown]>([
    ["absent", null],
    ["unreadable", "[{"],
    ["an object", '{"id":1}'],
    ["a number", "12"],
    ["empty", ""],
  ])("gives no group when %s", (_case, json) => {
    expect(parseMenus(json)).toEqual([]);
  });

  it("coerces fields and applies defaults", () => {
    const json = JSON.stringify([
      {
        id: 7, name: "Boisson", required: 1, min_choices: "0", max_choices: "2",
        options: [{ id: "o1", name: "Eau", price_adjustment: "150" }, { id: "o2", name: "Jus", price_adjustment: "x" }, "bad"],
      },
      { options: "none", min_choices: null, max_choices: "abc" },
      "not a group",
    ]);
    expect(parseMenus(json)).toEqual([
      {
        id: "7", name: "Boisson", required: true, minChoices: 0, maxChoices: 2,
        options: [{ id: "o1", name: "Eau", priceAdjustment: 150 }, { id: "o2", name: "Jus", priceAdjustment: 0 }],
      },
      { id: "", name: "", required: false, minChoices: 1, maxChoices: 1, options: [] },
    ]);
  });
});

describe("parseService", () => {
  it.each<[string, unknown]>([
    ["absent", null],
    ["unreadable", "{oops"],
    ["a list", "[]"],
    ["null JSON", "null"],
    ["a text", '"service"'],
  ])("gives no service when %s", (_case, json) => {
    expect(parseService(json)).toBeNull();
  });

  it("reads numbers or null and names professionals", () => {
    const json = JSON.stringify({
      id: 3, duration_minutes: "45", buffer_minutes: "soon",
      professionals: [
        { id: "a", name: "  Awa  ", first_name: "X" },
        { id: "b", name: " ", first_name: " Jean ", last_name: "Diop" },
        { id: "c", last_name: "Ndiaye" },
        { id: "d", name: null },
        42,
      ],
    });
    expect(parseService(json)).toEqual({
      id: "3", durationMinutes: 45, bufferMinutes: null,
      professionals: [
        { id: "a", name: "Awa" },
        { id: "b", name: "Jean Diop" },
        { id: "c", name: "Ndiaye" },
        { id: "d", name: "Professionnel" },
      ],
    });
  });

  it("gives an empty list when professionals is not a list", () => {
    expect(parseService('{"id":"s","professionals":{"id":"a"}}')?.professionals).toEqual([]);
  });
});

describe("catalogItemFromRow", () => {
  const row = (extra: Partial<CatalogueRow>): CatalogueRow => ({
    id: "v1", product_id: "p1", variant_id: "v1", company_id: "co1", product_title: "T-shirt", variant_title: "Rouge",
    description: "Coton", price: 2500, sku: "TS-R", barcode: "111", follow_stock: 1, stock_quantity: 4,
    product_type: "physical", menus: null, service: null, media_status: null, media_local_path: null, ...extra,
  });

  it("maps a variant line", () => {
    expect(
      catalogItemFromRow(row({ service: '{"id":"s1"}', media_status: "ready", media_local_path: "/cache/a.webp" })),
    ).toEqual({
      id: "v1", productId: "p1", variantId: "v1", companyId: "co1", productTitle: "T-shirt", variantTitle: "Rouge",
      title: "T-shirt - Rouge", description: "Coton", price: 2500, sku: "TS-R", barcode: "111",
      imageSrc: assetUrl("/cache/a.webp"), followStock: true, stockQuantity: 4, productType: "physical", menus: [],
      service: { id: "s1", durationMinutes: null, bufferMinutes: null, professionals: [] },
    });
  });

  it("maps a product line without stock tracking, whatever the row says", () => {
    const item = catalogItemFromRow(
      row({ id: "p1", variant_id: null, variant_title: "Ignored", follow_stock: 1, stock_quantity: 9, price: null, service: '{"id":"s"}' }),
    );
    expect(item).toMatchObject({
      id: "p1", variantId: null, companyId: null, variantTitle: "T-shirt", title: "T-shirt", price: 0,
      followStock: false, stockQuantity: null, service: null,
    });
  });

  it.each<[string | null, string | null]>([
    ["pending", "/cache/a.webp"],
    ["failed", "/cache/a.webp"],
    ["ready", null],
    [null, null],
  ])("shows no image for media status %s with path %s", (status, path) => {
    expect(catalogItemFromRow(row({ media_status: status, media_local_path: path })).imageSrc).toBeNull();
  });

  it("keeps untracked stock as null and follow_stock 0 as not following", () => {
    expect(catalogItemFromRow(row({ follow_stock: 0, stock_quantity: null }))).toMatchObject({
      followStock: false, stockQuantity: null,
    });
  });
});
