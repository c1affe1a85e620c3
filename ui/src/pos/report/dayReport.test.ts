// The day report's figures read from a real migrated database, over sales stored by the real sale
// path: discounts, taxes (withholding included), split tenders, change, unsent and refused sales.
import { beforeAll, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { ordersHandler } from "../../sync/handlers/orders";
import { freshDatabase, rows, upsertOf } from "../../sync/handlers/test-support";
import { dayOf, dayRange, readDayFigures, UNDETAILED_TAXES_LABEL, type DayFigures } from "./dayReport";
import { FIVE_HUNDRED_OFF, REPORT_TABLES, STAMP, storeSale, TEN_PERCENT, tenderOf, VAT, WITHHOLDING } from "./test-support";

const at = (hour: number, day = 16) => new Date(2026, 11, day, hour, 0).getTime();
const NOW = at(20);
let db: Database;

const figures = (day: string, deviceCode = "K7QM", companyId = "co1") =>
  readDayFigures(db, { companyId, deviceCode, day, currency: "FCFA", now: NOW });

beforeAll(async () => {
  db = await freshDatabase("sqlite:pos-day-report-test.db");
  await db.executeBatch(REPORT_TABLES.map((table) => ({ query: `DELETE FROM ${table}`, values: [] })));
  // The day before, then the day: a 10 % discount and VAT, paid in cash with change.
  await storeSale(db, { lines: [{ price: 700, quantity: 1 }], time: at(18, 15) });
  await storeSale(db, {
    lines: [{ price: 5000, quantity: 2 }, { price: 2000, quantity: 1 }],
    discountIds: [TEN_PERCENT.id],
    taxIds: [VAT.id],
    tenders: (total) => [tenderOf("cash", total, 15000)],
    time: at(9),
  });
  // Another till of the company, the same day.
  await storeSale(db, { lines: [{ price: 999, quantity: 1 }], time: at(10), deviceCode: "ZZ99" });
  // A fixed discount, a fixed tax and a withholding one, split between mobile money and cash.
  await storeSale(db, {
    lines: [{ price: 8000, quantity: 1 }],
    discountIds: [FIVE_HUNDRED_OFF.id],
    taxIds: [STAMP.id, WITHHOLDING.id],
    tenders: (total) => [tenderOf("momo", 5000), tenderOf("cash", total - 5000, 5000)],
    time: at(11),
  });
  await storeSale(db, { lines: [{ price: 1500, quantity: 3 }], taxIds: [VAT.id], time: at(15) });
  // Another company on this device.
  await storeSale(db, { lines: [{ price: 123, quantity: 1 }], time: at(12), companyId: "co2" });

  // The first sales reached the platform; the 11:00 sale's mobile money was refused; the last waits.
  await db.execute("UPDATE orders SET _sync_status = 'synced' WHERE created_at < ?", [at(15)]);
  await db.execute("UPDATE payments SET _sync_status = 'synced' WHERE created_at < ?", [at(15)]);
  await db.execute("UPDATE payments SET _sync_status = 'error' WHERE treasury_account_id = 'acc-momo'");
});

const FIXTURE_DAY: Partial<DayFigures> = {
  salesCount: 3,
  gross: 24500,
  discounts: 1700,
  taxes: [
    { label: "TVA 19,25 %", base: 15300, amount: 2079 + 866.25 },
    { label: "Droit de timbre", base: 7500, amount: 1000 },
    { label: "Précompte 5,5 %", base: 7500, amount: -412.5 },
  ],
  net: 12879 + 8087.5 + 5366.25,
  tenders: [
    { label: "Espèces", count: 3, amount: 12879 + 3087.5 + 5366.25 },
    { label: "Orange Money", count: 1, amount: 5000 },
  ],
  change: 2121 + 1912.5,
  firstReference: "#POS_K7QM_2",
  lastReference: "#POS_K7QM_5",
  unsent: { count: 1, amount: 5366.25 },
  failed: { count: 1, amount: 8087.5 },
};

const EMPTY: Partial<DayFigures> = {
  salesCount: 0, gross: 0, discounts: 0, taxes: [], net: 0, tenders: [], change: 0,
  firstReference: null, lastReference: null, unsent: { count: 0, amount: 0 }, failed: { count: 0, amount: 0 },
};

describe("the day's figures", () => {
  it.each<[string, string, string, string, Partial<DayFigures>]>([
    ["this till's sales of the day", "2026-12-16", "K7QM", "co1", FIXTURE_DAY],
    ["the day before: its one sale", "2026-12-15", "K7QM", "co1", {
      salesCount: 1, gross: 700, net: 700, tenders: [{ label: "Espèces", count: 1, amount: 700 }],
      firstReference: "#POS_K7QM_1", lastReference: "#POS_K7QM_1", unsent: { count: 0, amount: 0 },
    }],
    ["a day without sales", "2026-12-17", "K7QM", "co1", EMPTY],
    ["another till: only its own sale", "2026-12-16", "ZZ99", "co1", {
      salesCount: 1, gross: 999, firstReference: "#POS_ZZ99_3", lastReference: "#POS_ZZ99_3",
    }],
    ["another company on this till", "2026-12-16", "K7QM", "co2", { salesCount: 1, net: 123, firstReference: "#POS_K7QM_1" }],
  ])("%s", async (_case, day, device, company, expected) => {
    const read = await figures(day, device, company);
    expect(read).toMatchObject({ ...expected, day, deviceCode: device, readAt: NOW, currency: "FCFA" });
  });

  it("keeps a sale the platform renamed, by its offline reference, and the taxes a pull did not carry", async () => {
    const [order] = await rows(db, "SELECT id, metadata FROM orders WHERE reference = '#POS_K7QM_2'");
    await ordersHandler.applyChanges(db, [
      upsertOf(String(order?.id), {
        id: order?.id, company_id: "co1", shop_id: "s1", reference: "CMD-0042", subtotal: 12000, discount_total: 1200,
        tax_total: 2079, amount: 12879, created_at: at(9), metadata: JSON.parse(String(order?.metadata)), taxes: [],
      }),
    ]);
    expect(await figures("2026-12-16")).toMatchObject(FIXTURE_DAY);
    await db.execute("UPDATE orders SET taxes = NULL WHERE reference = 'CMD-0042'");
    const read = await figures("2026-12-16");
    // An order stored without its detail still counts its taxes, under one label.
    expect(read.taxes).toEqual([
      { label: UNDETAILED_TAXES_LABEL, base: 10800, amount: 2079 },
      { label: "Droit de timbre", base: 7500, amount: 1000 },
      { label: "Précompte 5,5 %", base: 7500, amount: -412.5 },
      { label: "TVA 19,25 %", base: 4500, amount: 866.25 },
    ]);
  });

  it("stores each sale's taxes with it, as the outbox sends them", async () => {
    const [order] = await rows(db, "SELECT taxes FROM orders WHERE reference = '#POS_K7QM_4'");
    expect(JSON.parse(String(order?.taxes))).toEqual([
      { id: STAMP.id, name: STAMP.name, rate: null, fixed_amount: 1000, is_withholding: false, amount: 1000 },
      { id: WITHHOLDING.id, name: WITHHOLDING.name, rate: 5.5, fixed_amount: null, is_withholding: true, amount: -412.5 },
    ]);
  });
});

describe("days", () => {
  it("are local calendar days, midnight to midnight", () => {
    expect(dayRange("2026-12-16")).toEqual({ from: at(0), to: at(0, 17) });
    expect(dayOf(at(23) + 59 * 60_000)).toBe("2026-12-16");
    expect(dayOf(at(0, 17))).toBe("2026-12-17");
  });

  it("count a sale of exactly midnight in the day it starts, and only there", async () => {
    const midnight = new Date(2026, 11, 18, 0, 0, 0, 0).getTime();
    await storeSale(db, { lines: [{ price: 450, quantity: 1 }], time: midnight, companyId: "co-midnight" });
    await storeSale(db, { lines: [{ price: 50, quantity: 1 }], time: midnight - 1, companyId: "co-midnight" });
    expect(await figures("2026-12-17", "K7QM", "co-midnight")).toMatchObject({ salesCount: 1, net: 50 });
    expect(await figures("2026-12-18", "K7QM", "co-midnight")).toMatchObject({ salesCount: 1, net: 450 });
  });

  it.each(["", "2026-13-01", "2026-02-30", "16/12/2026", "2026-12-16'; --"])("refuses %j", async (day) => {
    expect(dayRange(day)).toBeNull();
    await expect(figures(day)).rejects.toThrow(/not a day/);
  });
});
