import { describe, expect, it } from "vitest";
import {
  discountDetail,
  offeredDiscounts,
  searchDiscounts,
  searchTaxes,
  taxDetail,
  toggleDiscount,
  toggleTax,
} from "./offers";
import { cartWith } from "./test-support";
import type { PosDiscount, PosTax } from "./types";

const NNBSP = "\u202f";

const discount = (id: string, extra: Partial<PosDiscount> = {}): PosDiscount => ({
  id, title: id, code: null, type: "percentage", value: 10, shopIds: [], ...extra,
});
const tax = (id: string, extra: Partial<PosTax> = {}): PosTax => ({
  id, name: id, rate: null, fixedAmount: null, isWithholding: false, ...extra,
});

describe("offeredDiscounts", () => {
  const list = [discount("all"), discount("onlyB", { shopIds: ["B"] }), discount("AorC", { shopIds: ["A", "C"] })];
  it.each<[string | null, string[]]>([
    ["A", ["all", "AorC"]],
    ["B", ["all", "onlyB"]],
    ["Z", ["all"]],
    [null, ["all"]],
  ])("in shop %s", (shopId, ids) => {
    expect(offeredDiscounts(list, shopId).map((d) => d.id)).toEqual(ids);
  });
});

describe("entry details", () => {
  it.each<[Partial<PosDiscount>, string]>([
    [{ code: "SOLDES", type: "percentage", value: 10 }, "SOLDES · 10%"],
    [{ code: null, type: "percent", value: 12.5 }, "12,5%"],
    [{ code: "FIXE", type: "fixed_amount", value: 1500 }, `FIXE · 1${NNBSP}500`],
    [{ code: "", type: null, value: 0 }, "0"],
  ])("discount %j", (extra, text) => {
    expect(discountDetail(discount("d", extra))).toBe(text);
  });

  it.each<[Partial<PosTax>, string]>([
    [{ rate: 18 }, "18%"],
    [{ rate: 19.25 }, "19,25%"],
    [{ fixedAmount: 1500 }, `1${NNBSP}500`],
    [{ fixedAmount: 500, isWithholding: true }, "500 · Retenue"],
    [{ rate: 5, isWithholding: true }, "5% · Retenue"],
    [{}, "0%"],
  ])("tax %j", (extra, text) => {
    expect(taxDetail(tax("t", extra))).toBe(text);
  });
});

describe("search", () => {
  const discounts = [
    discount("d1", { title: "Rémise fidélité", code: "FIDELE", type: "percentage", value: 15 }),
    discount("d2", { title: "Bon d'achat", code: "BON", type: "fixed_amount", value: 1000 }),
  ];
  it.each<[string, string[]]>([
    ["", ["d1", "d2"]],
    ["  ", ["d1", "d2"]],
    ["remise", ["d1"]],
    ["fidele", ["d1"]],
    ["bon", ["d2"]],
    ["fixed", ["d2"]],
    ["15", ["d1"]],
    ["1000", ["d2"]],
    ["1 000", ["d2"]],
    ["15%", ["d1"]],
    ["10%", []],
    ["zzz", []],
  ])("discounts for %j", (query, ids) => {
    expect(searchDiscounts(discounts, query).map((d) => d.id)).toEqual(ids);
  });

  const taxes = [
    tax("t1", { name: "TVA", rate: 19.25 }),
    tax("t2", { name: "Précompte", fixedAmount: 500, isWithholding: true }),
  ];
  it.each<[string, string[]]>([
    ["tva", ["t1"]],
    ["19.25", ["t1"]],
    ["19,25", ["t1"]],
    ["precompte", ["t2"]],
    ["500", ["t2"]],
    ["retenue", ["t2"]],
    ["", ["t1", "t2"]],
  ])("taxes for %j", (query, ids) => {
    expect(searchTaxes(taxes, query).map((t) => t.id)).toEqual(ids);
  });
});

describe("choosing", () => {
  it.each<[string[], string, string[]]>([
    [[], "d1", ["d1"]],
    [["d1"], "d2", ["d2"]],
    [["d1"], "d1", []],
  ])("discount: %j then %s → %j", (before, id, after) => {
    const cart = cartWith([], { discountIds: before });
    expect(toggleDiscount(cart, id).discountIds).toEqual(after);
    expect(cart.discountIds).toEqual(before);
  });

  it.each<[string[], string, string[]]>([
    [[], "t1", ["t1"]],
    [["t1"], "t2", ["t1", "t2"]],
    [["t1", "t2"], "t1", ["t2"]],
  ])("tax: %j then %s → %j", (before, id, after) => {
    const cart = cartWith([], { taxIds: before });
    expect(toggleTax(cart, id).taxIds).toEqual(after);
    expect(cart.taxIds).toEqual(before);
  });
});
