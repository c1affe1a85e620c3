// Random days of sales stored through the real sale path: the report's totals are the sums of the
// receipts those sales printed, to the last digit.
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import type { ReceiptData } from "../../printing/receiptData";
import { freshDatabase } from "../../sync/handlers/test-support";
import { readDayFigures } from "./dayReport";
import { REFERENCE, REPORT_TABLES, storeSale, tenderOf } from "./test-support";

let db: Database;
let run = 0;

beforeAll(async () => {
  db = await freshDatabase("sqlite:pos-day-report-property-test.db");
  await db.executeBatch(REPORT_TABLES.map((table) => ({ query: `DELETE FROM ${table}`, values: [] })));
});

const price = fc.oneof(fc.integer({ min: 0, max: 200_000 }), fc.double({ min: 0, max: 50_000, noNaN: true }));
const sale = fc.record({
  lines: fc.array(fc.record({ price, quantity: fc.integer({ min: 1, max: 5 }) }), { minLength: 1, maxLength: 4 }),
  discountIds: fc.subarray(REFERENCE.discounts.map((d) => d.id)),
  taxIds: fc.subarray(REFERENCE.taxes.map((t) => t.id)),
  /** Share of the total paid by mobile money first; the rest in cash, with change when over. */
  momoShare: fc.constantFrom(0, 0.25, 0.5, 1),
  cashOver: fc.constantFrom(0, 0.5, 100, 2500),
});

// -0 and 0 print alike.
const plain = (n: number) => n + 0;

function sumBy(entries: { label: string; amount: number }[]): Record<string, number> {
  const sums: Record<string, number> = {};
  for (const e of entries) sums[e.label] = plain((sums[e.label] ?? 0) + e.amount);
  return sums;
}

function receiptSums(receipts: ReceiptData[]) {
  const sum = (of: (r: ReceiptData) => number) => plain(receipts.reduce((s, r) => s + of(r), 0));
  return {
    salesCount: receipts.length,
    gross: sum((r) => r.subtotal),
    // Each discount line is capped on its own: the sale's discount is their sum, capped.
    discounts: sum((r) => Math.min(r.subtotal, r.discounts.reduce((s, d) => s + d.amount, 0))),
    net: sum((r) => r.total),
    change: sum((r) => r.changeTotal),
    taxes: sumBy(receipts.flatMap((r) => r.taxes)),
    tenders: sumBy(receipts.flatMap((r) => r.payments)),
  };
}

describe("the day report over random sales", () => {
  it("adds up to the sums of the sales' receipts", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(sale, { minLength: 1, maxLength: 6 }), async (sales) => {
        const companyId = `co-prop-${++run}`;
        const start = new Date(2026, 11, 16, 8, 0).getTime();
        const receipts: ReceiptData[] = [];
        for (const [i, s] of sales.entries()) {
          receipts.push(
            await storeSale(db, {
              ...s,
              companyId,
              time: start + i * 60_000,
              tenders: (total) => {
                const momo = total * s.momoShare;
                const rest = total - momo;
                return [...(momo > 0 ? [tenderOf("momo", momo)] : []), ...(rest > 0 || momo === 0 ? [tenderOf("cash", rest, rest + s.cashOver)] : [])];
              },
            }),
          );
        }
        const report = await readDayFigures(db, { companyId, deviceCode: "K7QM", day: "2026-12-16", currency: "FCFA", now: start });
        const expected = receiptSums(receipts);
        expect({
          salesCount: report.salesCount,
          gross: plain(report.gross),
          discounts: plain(report.discounts),
          net: plain(report.net),
          change: plain(report.change),
          taxes: sumBy(report.taxes),
          tenders: sumBy(report.tenders),
        }).toEqual(expected);
        expect(report.tenders.reduce((n, t) => n + t.count, 0)).toBe(receipts.reduce((n, r) => n + r.payments.length, 0));
      }),
      { numRuns: 25 },
    );
  }, 120_000);
});
