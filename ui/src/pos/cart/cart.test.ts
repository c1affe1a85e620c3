import { describe, expect, it } from "vitest";
import {
  addLine,
  addUnits,
  cartItemFrom,
  changeQuantity,
  emptyCart,
  lineQuantity,
  MAX_TYPED_QUANTITY,
  parseQuantity,
  productQuantity,
  quantityButtonLabels,
  routeChoice,
  setQuantity,
  STOCK_LIMIT_MESSAGE,
  totalQuantity,
} from "./cart";
import { bookingLine } from "./booking";
import { configuredLine } from "./options";
import { catalogItem, cartWith, line, menuGroup } from "./test-support";
import type { CartItem, CompanyFlags } from "./types";

const flags = (extra: Partial<CompanyFlags> = {}): CompanyFlags => ({
  allowNegativeStock: false,
  showQrCodeOnReceipt: true,
  autoAssignProfessional: false,
  cashControlEnabled: false,
  permissions: null,
  ...extra,
});

const service = { id: "svc", durationMinutes: 30, bufferMinutes: null, professionals: [{ id: "u1", name: "Awa" }] };

describe("routeChoice", () => {
  it.each<[string, Parameters<typeof catalogItem>[0], Partial<CompanyFlags>, string]>([
    ["plain item", {}, {}, "add"],
    ["option groups", { menus: [menuGroup({ id: "g" })] }, {}, "options"],
    ["option groups win over a service", { menus: [menuGroup({ id: "g" })], productType: "services", service }, {}, "options"],
    ["service with a professional", { productType: "services", service }, {}, "professional"],
    ["service with automatic professional", { productType: "services", service }, { autoAssignProfessional: true }, "add"],
    ["service without professional", { productType: "services", service: { ...service, professionals: [] } }, {}, "add"],
    ["service config on a product that is not a service", { productType: "goods", service }, {}, "add"],
  ])("%s → %s", (_case, item, f, route) => {
    expect(routeChoice(catalogItem(item), flags(f))).toBe(route);
  });
});

describe("addLine", () => {
  it("puts a new line first and adds one to an existing line in place, without touching the input", () => {
    const a = cartItemFrom(catalogItem({ id: "a" }));
    const b = cartItemFrom(catalogItem({ id: "b" }));
    const start = emptyCart("s1");
    const one = addLine(start, a, false).cart;
    const two = addLine(one, b, false).cart;
    const three = addLine(two, a, false).cart;
    expect(three.items.map((l) => [l.id, l.quantity])).toEqual([["b", 1], ["a", 2]]);
    expect(start.items).toEqual([]);
    expect(two.items.map((l) => l.quantity)).toEqual([1, 1]);
  });

  it.each<[string, boolean, number | null, boolean, number[], boolean[]]>([
    ["stock 2: third refused", true, 2, false, [1, 2, 2], [false, false, true]],
    ["stock 2, negative stock allowed", true, 2, true, [1, 2, 3], [false, false, false]],
    ["stock not followed", false, 2, false, [1, 2, 3], [false, false, false]],
    ["stock unknown", true, null, false, [1, 2, 3], [false, false, false]],
    ["stock 0: first refused", true, 0, false, [0, 0, 0], [true, true, true]],
  ])("%s", (_case, followStock, stockQuantity, allowNegative, quantities, refused) => {
    const item = cartItemFrom(catalogItem({ followStock, stockQuantity }));
    let cart = emptyCart("s1");
    const seen: number[] = [];
    const refusals: boolean[] = [];
    for (let i = 0; i < 3; i++) {
      const r = addLine(cart, item, allowNegative);
      cart = r.cart;
      refusals.push(r.refused);
      seen.push(lineQuantity(cart, "v1"));
    }
    expect(seen).toEqual(quantities);
    expect(refusals).toEqual(refused);
  });

  it("counts the configured lines of the same variant against its stock", () => {
    const base = catalogItem({ followStock: true, stockQuantity: 2 });
    const cart = cartWith([line({ ...base, id: "v1::o1", quantity: 2 })]);
    const r = addLine(cart, cartItemFrom(base), false);
    expect(r.refused).toBe(true);
    expect(r.cart).toBe(cart);
  });

  it("has the stock message", () => {
    expect(STOCK_LIMIT_MESSAGE).toBe("Quantité maximale en stock atteinte.");
  });
});

describe("addUnits", () => {
  it.each<[string, number | null, number, boolean, number, number, boolean]>([
    // case, stock, units held before, negative allowed, units asked, quantity after, capped
    ["24 asked, stock 10", 10, 0, false, 24, 10, true],
    ["24 asked, stock 10, 4 held", 10, 4, false, 24, 10, true],
    ["3 asked, stock 10", 10, 0, false, 3, 3, false],
    ["exactly the stock", 10, 0, false, 10, 10, false],
    ["stock 10 all held", 10, 10, false, 2, 10, true],
    ["24 asked, negative stock allowed", 10, 0, true, 24, 24, false],
    ["24 asked, stock unknown", null, 0, false, 24, 24, false],
  ])("%s", (_case, stockQuantity, held, allowNegative, units, after, capped) => {
    const item = cartItemFrom(catalogItem({ followStock: true, stockQuantity }));
    const cart = held > 0 ? cartWith([line({ ...item, quantity: held })]) : emptyCart("s1");
    const r = addUnits(cart, item, units, allowNegative);
    expect(lineQuantity(r.cart, "v1")).toBe(after);
    expect(r.added).toBe(after - held);
    expect(r.capped).toBe(capped);
    expect(r.cart.items).toHaveLength(1);
  });
});

describe("changeQuantity", () => {
  const stocked = (quantity: number, stockQuantity: number | null = 3) =>
    cartWith([line({ id: "v1", followStock: true, stockQuantity, quantity }), line({ id: "x", productId: "p2" })]);

  it.each<[string, number, 1 | -1, boolean, number | null, boolean]>([
    ["+1 below stock", 2, 1, false, 3, false],
    ["+1 at stock is capped", 3, 1, false, 3, true],
    ["+1 at stock with negative stock allowed", 3, 1, true, 4, false],
    ["-1", 3, -1, false, 2, false],
    ["-1 from 1 removes the line", 1, -1, false, null, false],
  ])("%s", (_case, start, delta, allowNegative, expected, capped) => {
    const r = changeQuantity(stocked(start), "v1", delta, allowNegative);
    expect(r.capped).toBe(capped);
    expect(r.cart.items.find((l) => l.id === "v1")?.quantity ?? null).toBe(expected);
    expect(r.cart.items.some((l) => l.id === "x")).toBe(true);
  });

  it.each<[string, 1 | -1, number | null]>([
    // A sync lowered the stock below what the line holds.
    ["+1 leaves the line as it is", 1, 5],
    ["-1 brings it down to the stock", -1, 2],
  ])("over the stock: %s", (_case, delta, expected) => {
    const r = changeQuantity(stocked(5, 2), "v1", delta, false);
    expect(r.capped).toBe(true);
    expect(r.cart.items.find((l) => l.id === "v1")?.quantity ?? null).toBe(expected);
  });

  it("stock 0 after a sync: +1 does not remove the line", () => {
    const r = changeQuantity(stocked(1, 0), "v1", 1, false);
    expect(r.cart.items.find((l) => l.id === "v1")?.quantity).toBe(1);
  });

  it("leaves an unknown line's cart unchanged", () => {
    const cart = stocked(1);
    expect(changeQuantity(cart, "nope", 1, false)).toEqual({ cart, capped: false });
  });

  // Lines made by the option and professional dialogs, as the screen adds them.
  const sauce = menuGroup({
    id: "sauce",
    options: [
      { id: "piment", name: "Piment", priceAdjustment: 0 },
      { id: "arachide", name: "Arachide", priceAdjustment: 200 },
    ],
  });
  const dish = (stockQuantity: number) => catalogItem({ followStock: true, stockQuantity, menus: [sauce] });
  const plain = (stockQuantity: number, quantity: number): CartItem => ({ ...cartItemFrom(dish(stockQuantity)), quantity });
  const withSauce = (optionId: string, stockQuantity: number, quantity: number): CartItem => ({
    ...configuredLine(dish(stockQuantity), { sauce: [optionId] }),
    quantity,
  });
  const haircut = (stockQuantity: number) =>
    catalogItem({ followStock: true, stockQuantity, productType: "services", service });
  // Booked through the dialog, or added plain when the professional is assigned automatically.
  const booked = (key: string, stockQuantity: number, quantity = 1): CartItem => ({
    ...bookingLine(haircut(stockQuantity), [{ userId: "u1", label: "Awa", startDatetime: null }], key),
    quantity,
  });

  // Stock 4: the plain dish, two with piment and one with arachide.
  const fullDish = [plain(4, 1), withSauce("piment", 4, 2), withSauce("arachide", 4, 1)];
  const otherItems = [
    line({ id: "v10", variantId: "v10", followStock: true, stockQuantity: 2, quantity: 2 }),
    line({ id: "v2", variantId: "v2", quantity: 3 }),
  ];

  it.each<[string, CartItem[], string, 1 | -1, number | null, boolean]>([
    ["plain line, options lines hold the rest: +1 capped", fullDish, "v1", 1, 1, true],
    ["options line, the plain line and other options hold the rest: +1 capped", fullDish, "v1::piment", 1, 2, true],
    ["options lines leave room: +1 on the plain line", [plain(4, 1), withSauce("piment", 4, 2)], "v1", 1, 2, false],
    ["booking, another booking holds the rest: +1 capped", [booked("aaaa1111", 2), booked("bbbb2222", 2)], "v1::svc::aaaa1111", 1, 1, true],
    ["booking, the plain line holds the rest: +1 capped", [booked("aaaa1111", 3), { ...cartItemFrom(haircut(3)), quantity: 2 }], "v1::svc::aaaa1111", 1, 1, true],
    // A sync lowered the stock: the line comes down to what the other lines leave.
    ["over the stock beside an options line: -1 brings it to what is left", [plain(3, 4), withSauce("piment", 3, 1)], "v1", -1, 2, true],
    ["lines of other items do not count, even one whose id starts alike", [plain(2, 1), ...otherItems], "v1", 1, 2, false],
  ])("with the item's other lines: %s", (_case, items, lineId, delta, expected, capped) => {
    const r = changeQuantity(cartWith(items), lineId, delta, false);
    expect(r.capped).toBe(capped);
    expect(r.cart.items.find((l) => l.id === lineId)?.quantity ?? null).toBe(expected);
    // The other lines are never touched.
    expect(r.cart.items.filter((l) => l.id !== lineId)).toEqual(items.filter((l) => l.id !== lineId));
  });
});

describe("parseQuantity", () => {
  it.each<[string, number | null]>([
    ["24", 24],
    [" 24 ", 24],
    ["0", 0],
    ["007", 7],
    ["1 000", 1000],
    ["1\u202f000", 1000],
    [String(MAX_TYPED_QUANTITY), MAX_TYPED_QUANTITY],
    [String(MAX_TYPED_QUANTITY + 1), null],
    // A code scanned into the field is not a quantity.
    ["2000041000012", null],
    ["", null],
    ["   ", null],
    ["-3", null],
    ["+3", null],
    ["2,5", null],
    ["2.5", null],
    ["1e3", null],
    ["douze", null],
    ["١٢", null],
  ])("%j → %s", (text, expected) => {
    expect(parseQuantity(text)).toBe(expected);
  });
});

describe("setQuantity", () => {
  const stocked = (quantity: number, stockQuantity: number | null = 10) =>
    cartWith([line({ id: "v1", followStock: true, stockQuantity, quantity }), line({ id: "x", productId: "p2" })]);

  it.each<[string, number, number, boolean, number | null, boolean]>([
    ["below the stock", 1, 7, false, 7, false],
    ["the stock exactly", 1, 10, false, 10, false],
    ["24 with a stock of 10 is capped at 10", 1, 24, false, 10, true],
    ["24 with a stock of 10, negative stock allowed", 1, 24, true, 24, false],
    ["lower than it was", 8, 3, false, 3, false],
    ["0 removes the line", 4, 0, false, null, false],
    ["the same quantity", 4, 4, false, 4, false],
  ])("%s", (_case, start, typed, allowNegative, expected, capped) => {
    const r = setQuantity(stocked(start), "v1", typed, allowNegative);
    expect(r.capped).toBe(capped);
    expect(r.cart.items.find((l) => l.id === "v1")?.quantity ?? null).toBe(expected);
    expect(r.cart.items.find((l) => l.id === "x")?.quantity).toBe(1);
  });

  it("an untracked stock does not cap", () => {
    expect(setQuantity(stocked(1, null), "v1", 500, false).cart.items[0]?.quantity).toBe(500);
  });

  it("counts the item's other lines against the stock", () => {
    const items = [line({ id: "v1", followStock: true, stockQuantity: 10, quantity: 1 }), line({ id: "v1::piment", followStock: true, stockQuantity: 10, quantity: 4 })];
    const r = setQuantity(cartWith(items), "v1", 24, false);
    expect(r).toMatchObject({ capped: true });
    expect(r.cart.items.map((l) => l.quantity)).toEqual([6, 4]);
  });

  it("a stock the other lines use up leaves the line as it is, as + does", () => {
    const items = [line({ id: "v1", followStock: true, stockQuantity: 3, quantity: 1 }), line({ id: "v1::piment", followStock: true, stockQuantity: 3, quantity: 3 })];
    const r = setQuantity(cartWith(items), "v1", 5, false);
    expect(r.capped).toBe(true);
    expect(r.cart.items.map((l) => l.quantity)).toEqual([1, 3]);
  });

  it.each([-1, 2.5, Number.NaN])("ignores %s and an unknown line", (typed) => {
    const cart = stocked(2);
    expect(setQuantity(cart, "v1", typed, false)).toEqual({ cart, capped: false });
    expect(setQuantity(cart, "nope", 3, false)).toEqual({ cart, capped: false });
  });
});

describe("quantities", () => {
  const cart = cartWith([
    line({ id: "v1", quantity: 2 }),
    line({ id: "v1::o1+o2", quantity: 3 }),
    line({ id: "v1::svc::abcd1234", quantity: 1 }),
    line({ id: "v10", quantity: 7 }),
    line({ id: "w1", productId: "p2", quantity: 4 }),
  ]);

  it("counts an item's plain, configured and booked lines, not an item whose id merely starts alike", () => {
    expect(lineQuantity(cart, "v1")).toBe(6);
    expect(lineQuantity(cart, "v10")).toBe(7);
  });

  it("counts by product and in all", () => {
    expect(productQuantity(cart, "p1")).toBe(13);
    expect(productQuantity(cart, "p2")).toBe(4);
    expect(totalQuantity(cart)).toBe(17);
    expect(totalQuantity(emptyCart("s1"))).toBe(0);
  });

  it.each<[number, string]>([
    [1, "Supprimer Poulet DG"],
    [2, "Diminuer Poulet DG"],
  ])("quantity %s: minus reads %j", (quantity, minus) => {
    expect(quantityButtonLabels(line({ quantity }))).toEqual({ minus, plus: "Augmenter Poulet DG", quantity: "Quantité de Poulet DG" });
  });
});
