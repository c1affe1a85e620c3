import { describe, expect, it } from "vitest";
import { cartTotals } from "./pricing";
import { cartWith, line } from "./test-support";
import type { CartTotals, PosDiscount, PosTax } from "./types";

const discount = (id: string, type: string | null, value: number): PosDiscount => ({
  id, title: id, code: null, type, value, shopIds: [],
});
const tax = (id: string, extra: Partial<PosTax>): PosTax => ({
  id, name: id, rate: null, fixedAmount: null, isWithholding: false, ...extra,
});

const ref = {
  discounts: [
    discount("pct10", "percentage", 10),
    discount("fixed500", "fixed_amount", 500),
    discount("fixed20k", "fixed_amount", 20000),
    discount("PCT", "PERCENT", 50),
  ],
  taxes: [
    tax("tva18", { rate: 18 }),
    tax("ret500", { fixedAmount: 500, isWithholding: true }),
    tax("timbre", { fixedAmount: 300 }),
    tax("nullRate", {}),
    tax("zeroFixed", { rate: 10, fixedAmount: 0 }),
    tax("ret5", { rate: 5, isWithholding: true }),
  ],
};

// Subtotal 10 000: 2 × 4 000 + 1 × 2 000.
const lines = [line({ id: "a", price: 4000, quantity: 2 }), line({ id: "b", price: 2000, quantity: 1 })];

describe("cartTotals", () => {
  it.each<[string, string[], string[], CartTotals]>([
    ["nothing chosen", [], [], { subtotal: 10000, discountTotal: 0, taxTotal: 0, total: 10000 }],
    ["10 % off, 18 % and a fixed 500 withheld", ["pct10"], ["tva18", "ret500"], { subtotal: 10000, discountTotal: 1000, taxTotal: 1120, total: 10120 }],
    ["fixed discount", ["fixed500"], ["tva18"], { subtotal: 10000, discountTotal: 500, taxTotal: 1710, total: 11210 }],
    ["fixed discount above the subtotal: only fixed taxes remain", ["fixed20k"], ["tva18", "timbre"], { subtotal: 10000, discountTotal: 10000, taxTotal: 300, total: 300 }],
    ["never below 0", ["fixed20k"], ["ret500"], { subtotal: 10000, discountTotal: 10000, taxTotal: -500, total: 0 }],
    ["percent type in any case", ["PCT"], [], { subtotal: 10000, discountTotal: 5000, taxTotal: 0, total: 5000 }],
    ["unknown ids ignored", ["nope"], ["tva18", "gone"], { subtotal: 10000, discountTotal: 0, taxTotal: 1800, total: 11800 }],
    ["a tax without rate or amount is 0", [], ["nullRate"], { subtotal: 10000, discountTotal: 0, taxTotal: 0, total: 10000 }],
    ["a fixed amount of 0 leaves the rate", [], ["zeroFixed"], { subtotal: 10000, discountTotal: 0, taxTotal: 1000, total: 11000 }],
    ["a rate withheld", [], ["tva18", "ret5"], { subtotal: 10000, discountTotal: 0, taxTotal: 1300, total: 11300 }],
    ["an id chosen twice counts once", ["pct10", "pct10"], ["timbre", "timbre"], { subtotal: 10000, discountTotal: 1000, taxTotal: 300, total: 9300 }],
  ])("%s", (_case, discountIds, taxIds, totals) => {
    expect(cartTotals(cartWith(lines, { discountIds, taxIds }), ref)).toEqual(totals);
  });

  it("an empty cart is all zeros, fixed taxes aside", () => {
    expect(cartTotals(cartWith([], { discountIds: ["pct10"], taxIds: ["tva18", "timbre"] }), ref)).toEqual({
      subtotal: 0, discountTotal: 0, taxTotal: 300, total: 300,
    });
  });
});
