import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { cartTotals } from "./pricing";
import { cartWith, line } from "./test-support";
import type { PosDiscount, PosTax } from "./types";

// Amounts stay within what a till rings up: past ~1e300 the products overflow to Infinity and
// Infinity − Infinity is NaN, which no real cart reaches.
const amount = fc.double({ min: 0, max: 1e9, noNaN: true });
const quantity = fc.oneof(fc.integer({ min: 0, max: 10_000 }), fc.double({ min: 0, max: 10_000, noNaN: true }));
const signed = fc.double({ min: -1e9, max: 1e9, noNaN: true });
const id = fc.constantFrom("a", "b", "c", "d");

const lines = fc.array(
  fc.record({ price: amount, quantity }).map((l) => line(l)),
  { maxLength: 20 },
);
// A negative discount value would be a surcharge that the totals take as given (discount total
// = the smaller of subtotal and the sum), so the discounts here are non-negative.
const discounts = fc.array(
  fc.record<PosDiscount>({
    id,
    title: fc.string(),
    code: fc.option(fc.string()),
    type: fc.option(fc.constantFrom("percentage", "PERCENT", "fixed_amount", "", "autre")),
    value: fc.oneof(amount, fc.double({ min: 0, max: 500, noNaN: true })),
    shopIds: fc.constant([]),
  }),
  { maxLength: 6 },
);
const taxes = fc.array(
  fc.record<PosTax>({
    id,
    name: fc.string(),
    rate: fc.option(signed),
    fixedAmount: fc.option(fc.oneof(fc.constant(0), signed)),
    isWithholding: fc.boolean(),
  }),
  { maxLength: 6 },
);
const chosen = fc.array(fc.oneof(id, fc.constant("absent")), { maxLength: 6 });

describe("cartTotals on any cart", () => {
  it("never gives a negative or non-finite total, and caps the discount at the subtotal", () => {
    fc.assert(
      fc.property(lines, discounts, taxes, chosen, chosen, (items, d, t, discountIds, taxIds) => {
        const totals = cartTotals(cartWith(items, { discountIds, taxIds }), { discounts: d, taxes: t });
        for (const value of Object.values(totals)) expect(Number.isFinite(value)).toBe(true);
        expect(totals.subtotal).toBeGreaterThanOrEqual(0);
        expect(totals.discountTotal).toBeGreaterThanOrEqual(0);
        expect(totals.discountTotal).toBeLessThanOrEqual(totals.subtotal);
        expect(totals.total).toBeGreaterThanOrEqual(0);
        // The receipt and the stored order rebuild the total from the three others.
        expect(totals.total).toBe(Math.max(0, totals.subtotal - totals.discountTotal + totals.taxTotal));
      }),
    );
  });

  it("without taxes, the total is the subtotal less the discount and never above the subtotal", () => {
    fc.assert(
      fc.property(lines, discounts, chosen, (items, d, discountIds) => {
        const totals = cartTotals(cartWith(items, { discountIds, taxIds: [] }), { discounts: d, taxes: [] });
        expect(totals.taxTotal).toBe(0);
        expect(totals.total).toBe(totals.subtotal - totals.discountTotal);
        expect(totals.total).toBeLessThanOrEqual(totals.subtotal);
      }),
    );
  });
});
