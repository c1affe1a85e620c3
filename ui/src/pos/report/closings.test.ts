// Closings by period on a real database: random days of sales and Zs, a Z overtaken by a sale,
// and the month and year closings made from the Zs.
import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { freshDatabase } from "../../sync/handlers/test-support";
import {
  closePeriod,
  closeZ,
  duePeriods,
  listClosings,
  readOpenPeriod,
  Z_OVERTAKEN,
  type ClosingText,
  type Sign,
  type Till,
} from "./closings";
import { freshCompany, REFERENCE, storeJournaledSale, tenderOf, testSign, TEST_KEY } from "./test-support";

let db: Database;
beforeAll(async () => {
  db = await freshDatabase("sqlite:pos-closings-test.db");
});

const tillOf = (name: string, deviceCode = "K7QM"): Till => ({ companyId: freshCompany(name), deviceCode, shopName: "Akwa" });
const at = (month: number, day: number, hour = 10, minute = 0) => new Date(2026, month - 1, day, hour, minute).getTime();
const close = (till: Till, now: number, sign: Sign = testSign) => closeZ(db, till, { sign, now: () => now });
const near = (a: number, b: number) => Math.abs(a - b) <= 1e-6 * Math.max(1, Math.abs(b));

type Record_ = { seq: number; kind: string; body: string };
const records = (till: Till) =>
  db.select<Record_[]>("SELECT seq, kind, body FROM fiscal_journal WHERE company_id = ? AND device_code = ? ORDER BY seq", [till.companyId, till.deviceCode]);

async function zsOf(till: Till): Promise<ClosingText[]> {
  return (await listClosings(db, till, "Z")).map((z) => z.closing).reverse();
}

describe("a Z over random days", () => {
  const event = fc.oneof(
    { weight: 3, arbitrary: fc.record({ type: fc.constant("sale" as const), price: fc.oneof(fc.integer({ min: 1, max: 90_000 }), fc.double({ min: 0.5, max: 9_000, noNaN: true })), taxIds: fc.subarray(REFERENCE.taxes.map((t) => t.id)), momo: fc.boolean(), gapHours: fc.integer({ min: 0, max: 30 }) }) },
    { weight: 1, arbitrary: fc.record({ type: fc.constant("z" as const), gapHours: fc.integer({ min: 0, max: 30 }) }) },
  );

  it("puts each sale in exactly one Z, the Zs add up to the sales and the grand total to the Zs", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(event, { minLength: 1, maxLength: 10 }), async (events) => {
        const till = tillOf("prop");
        let time = at(12, 14, 8);
        let soldTotal = 0;
        for (const e of events) {
          time += e.gapHours * 3_600_000 + 60_000;
          if (e.type === "sale") {
            const sale = await storeJournaledSale(db, {
              companyId: till.companyId,
              lines: [{ price: e.price, quantity: 1 }],
              taxIds: e.taxIds,
              time,
              tenders: (total) => [tenderOf(e.momo ? "momo" : "cash", total)],
            });
            soldTotal += sale.total;
          } else {
            await close(till, time);
          }
        }
        await close(till, time + 60_000);

        const zs = await zsOf(till);
        const journal = await records(till);
        const sales = journal.filter((r) => r.kind === "sale");
        for (const sale of sales) expect(zs.filter((z) => z.from_seq < sale.seq && sale.seq <= z.to_seq)).toHaveLength(1);
        let grand = 0;
        zs.forEach((z, i) => {
          expect(z).toMatchObject({ kind: "Z", number: i + 1, from_seq: zs[i - 1]?.to_seq ?? 0, from: zs[i - 1]?.to ?? null });
          const inside = sales.filter((r) => z.from_seq < r.seq && r.seq <= z.to_seq).map((r) => JSON.parse(r.body) as { total: number });
          expect(z.sales_count).toBe(inside.length);
          expect(near(z.total, inside.reduce((n, s) => n + s.total, 0))).toBe(true);
          expect(near(z.by_tender.reduce((n, t) => n + t.amount, 0), z.total)).toBe(true);
          grand += z.total;
          expect(near(z.grand_total, grand)).toBe(true);
          // The Z's own record follows its range and carries the very text stored.
          const own = journal.find((r) => r.seq === z.to_seq + 1);
          expect(own?.kind).toBe("z_closing");
          expect(JSON.parse(own!.body)).toMatchObject({ public_key: TEST_KEY.publicKey });
          expect(JSON.parse(JSON.parse(own!.body).closing)).toEqual(z);
        });
        expect(near(grand, soldTotal)).toBe(true);
      }),
      { numRuns: 12 },
    );
  }, 180_000);
});

describe("closing the open period", () => {
  it("closes nothing when no sale came since the last Z, then holds the next sale in Z n° 2", async () => {
    const till = tillOf("empty");
    expect(await close(till, at(12, 15))).toEqual({ code: "empty" });
    await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 2500, quantity: 2 }], time: at(12, 15, 9) });
    const first = await close(till, at(12, 15, 21));
    expect(first).toMatchObject({ code: "closed", fingerprint: TEST_KEY.fingerprint, stored: { closing: { number: 1, sales_count: 1, total: 5000, from_seq: 0, to_seq: 2 } } });

    // A new period starts empty; the sale after the Z, even the same day, is in it and in the next Z.
    expect((await readOpenPeriod(db, till)).figures).toMatchObject({ fromSeq: 2, toSeq: 3, salesCount: 0, total: 0 });
    expect(await close(till, at(12, 15, 21, 30))).toEqual({ code: "empty" });
    const late = await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 700, quantity: 1 }], time: at(12, 15, 22) });
    expect((await readOpenPeriod(db, till)).figures).toMatchObject({ salesCount: 1, total: 700, firstReference: late.reference, lastReference: late.reference });
    const second = await close(till, at(12, 16, 8));
    expect(second).toMatchObject({ stored: { closing: { number: 2, from_seq: 2, to_seq: 5, sales_count: 1, total: 700, grand_total: 5700, from: at(12, 15, 21) } } });
  });

  it("sums rates and tenders by name, and leaves other tills' records out", async () => {
    const till = tillOf("rates");
    await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 10_000, quantity: 1 }], taxIds: ["t_vat"], time: at(12, 16, 9) });
    await storeJournaledSale(db, {
      companyId: till.companyId,
      lines: [{ price: 20_000, quantity: 1 }],
      taxIds: ["t_vat", "t_stamp"],
      time: at(12, 16, 10),
      tenders: (total) => [tenderOf("momo", 5000), tenderOf("cash", total - 5000)],
    });
    await storeJournaledSale(db, { companyId: till.companyId, deviceCode: "ZZ99", lines: [{ price: 999, quantity: 1 }], time: at(12, 16, 11) });
    const outcome = await close(till, at(12, 16, 20));
    expect(outcome.code === "closed" && outcome.stored.closing).toMatchObject({
      sales_count: 2,
      total: 11_925 + 24_850,
      by_rate: [
        { name: "TVA 19,25 %", rate: 19.25, base: 30_000, amount: 5775 },
        { name: "Droit de timbre", rate: null, base: 20_000, amount: 1000 },
      ],
      by_tender: [
        { method: "cash", label: "Espèces", amount: 11_925 + 19_850 },
        { method: "mobile_money", label: "Orange Money", amount: 5000 },
      ],
    });
    // The other till's numbering and period are its own.
    expect(await close({ ...till, deviceCode: "ZZ99" }, at(12, 16, 20))).toMatchObject({ stored: { closing: { number: 1, total: 999, till: "ZZ99" } } });
  });

  it("reads again a Z that a sale overtook, and then holds the late sale", async () => {
    const till = tillOf("stale");
    await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 1000, quantity: 1 }], time: at(12, 17, 9) });
    let calls = 0;
    // The signing call is the gap between the reading and the batch: a sale lands there once.
    const sign: Sign = async (text) => {
      if (++calls === 1) await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 300, quantity: 1 }], time: at(12, 17, 18) });
      return testSign(text);
    };
    const outcome = await close(till, at(12, 17, 19), sign);
    expect(calls).toBe(2);
    expect(outcome).toMatchObject({ code: "closed", stored: { closing: { number: 1, sales_count: 2, total: 1300, to_seq: 4 } } });
    expect(await listClosings(db, till, "Z")).toHaveLength(1);
  });

  it("gives up after a bounded number of overtaken tries, storing nothing", async () => {
    const till = tillOf("busy");
    await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 1000, quantity: 1 }], time: at(12, 17, 9) });
    let calls = 0;
    const sign: Sign = async (text) => {
      calls++;
      await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 10, quantity: 1 }], time: at(12, 17, 10) });
      return testSign(text);
    };
    await expect(closeZ(db, till, { sign, now: () => at(12, 17, 19), attempts: 3 })).rejects.toThrow(Z_OVERTAKEN);
    expect(calls).toBe(3);
    expect(await listClosings(db, till, "Z")).toEqual([]);
    expect((await records(till)).map((r) => r.kind)).not.toContain("z_closing");
  });

  it("lets a failure that is not a stale period through at once", async () => {
    const till = tillOf("sign-fails");
    await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price: 1000, quantity: 1 }], time: at(12, 17, 9) });
    await expect(close(till, at(12, 17, 19), () => Promise.reject(new Error("clé indisponible")))).rejects.toThrow("clé indisponible");
    expect(await listClosings(db, till, "Z")).toEqual([]);
  });
});

describe("month and year closings", () => {
  it("are due once their period is over, sum the Zs ending in them, and are made once", async () => {
    const till = tillOf("months");
    const zAt = async (saleTime: number, closeTime: number, price: number) => {
      await storeJournaledSale(db, { companyId: till.companyId, lines: [{ price, quantity: 1 }], time: saleTime });
      await close(till, closeTime);
    };
    await zAt(at(11, 29), at(11, 29, 20), 1000);
    // Sold in November, closed in December: the Z belongs to the month of its end.
    await zAt(at(11, 30, 23), at(12, 1, 0, 0), 2000);
    await zAt(at(12, 2), at(12, 2, 20), 4000);
    await zAt(at(12, 31, 22), new Date(2027, 0, 1, 0, 0, 0, 0).getTime(), 8000);

    expect(await duePeriods(db, till, at(11, 30, 23))).toEqual([]);
    expect(await duePeriods(db, till, at(12, 15))).toEqual([{ kind: "month", key: "2026-11" }]);
    const november = await closePeriod(db, till, { kind: "month", key: "2026-11" }, { sign: testSign, now: () => at(12, 15) });
    expect(november?.stored.closing).toMatchObject({ kind: "month", number: 1, period_key: "2026-11", z_numbers: [1], total: 1000, grand_total: 1000, from_seq: 0, to_seq: 2 });
    expect(await closePeriod(db, till, { kind: "month", key: "2026-11" }, { sign: testSign, now: () => at(12, 16) })).toBeNull();
    // Not over yet: not offered, not made.
    expect(await closePeriod(db, till, { kind: "month", key: "2026-12" }, { sign: testSign, now: () => at(12, 31, 23) })).toBeNull();

    const january = new Date(2027, 0, 2).getTime();
    expect(await duePeriods(db, till, january)).toEqual([
      { kind: "month", key: "2026-12" },
      { kind: "year", key: "2026" },
    ]);
    const december = await closePeriod(db, till, { kind: "month", key: "2026-12" }, { sign: testSign, now: () => january });
    expect(december?.stored.closing).toMatchObject({ number: 2, z_numbers: [2, 3], total: 6000, sales_count: 2, grand_total: 7000 });
    const year = await closePeriod(db, till, { kind: "year", key: "2026" }, { sign: testSign, now: () => january });
    expect(year?.stored.closing).toMatchObject({ kind: "year", number: 1, z_numbers: [1, 2, 3], total: 7000, by_tender: [{ label: "Espèces", amount: 7000 }] });
    // The Z of midnight on the first of January is the next year's and the next month's.
    expect(await duePeriods(db, till, new Date(2027, 1, 1).getTime())).toEqual([{ kind: "month", key: "2027-01" }]);
    const kinds = (await records(till)).map((r) => r.kind).filter((k) => k.endsWith("_closing"));
    expect(kinds.filter((k) => k === "month_closing")).toHaveLength(2);
    expect(kinds.filter((k) => k === "year_closing")).toHaveLength(1);
  });
});
