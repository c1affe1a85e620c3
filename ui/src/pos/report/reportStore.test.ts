// The day report dialog's store on a real database and a network printer: the reading, its print,
// the closing asked twice, then stored, printed and refused a second time.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { savePrinterSettings, defaultPrinterSettings } from "../../printing/printerSettings";
import { freshDatabase } from "../../sync/handlers/test-support";
import { startCapturePrinter, type CapturePrinter } from "../../test/capturePrinter";
import { memoryStorage } from "../../test/memoryStorage";
import { encodeDayReport } from "./reportPrint";
import { createReportStore, REPORT_SENT, zClosedText, type ReportStore } from "./reportStore";
import { REPORT_TABLES, storeSale } from "./test-support";
import { alreadyClosedText } from "./zReports";

const storage = memoryStorage();
Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true });

const NOW = new Date(2026, 11, 16, 20, 0).getTime();
// Its own company: closings are never deleted, so a company of its own keeps the file's days free.
const context = { companyId: `co-report-store-${process.pid}-${NOW}`, deviceCode: "K7QM", currency: "FCFA" };
let db: Database;
let printer: CapturePrinter;

beforeAll(async () => {
  printer = await startCapturePrinter();
  savePrinterSettings({ ...defaultPrinterSettings(), transport: "network", host: "127.0.0.1", port: printer.port, width: 42 });
  db = await freshDatabase("sqlite:pos-report-store-test.db");
  await db.executeBatch(REPORT_TABLES.map((table) => ({ query: `DELETE FROM ${table}`, values: [] })));
  for (const hour of [9, 12]) {
    await storeSale(db, { lines: [{ price: 1500, quantity: 2 }], time: new Date(2026, 11, 16, hour).getTime(), companyId: context.companyId });
  }
});
afterAll(() => printer.close());

async function opened(): Promise<ReportStore> {
  const store = createReportStore({ db, now: () => NOW });
  store.getState().open(context);
  await store.getState().reload();
  return store;
}

const printed = (job: Promise<Buffer>) => job.then((b) => new Uint8Array(b));

describe("the day report dialog", () => {
  it("reads the day, prints the reading, and closes the day once, asked twice", async () => {
    const store = await opened();
    expect(store.getState()).toMatchObject({ day: "2026-12-16", loading: false, report: { kind: "X", number: null, salesCount: 2, net: 6000 } });

    let job = printer.nextJob();
    await store.getState().print();
    expect(await printed(job)).toEqual(encodeDayReport(store.getState().report!, { width: 42 }));
    expect(store.getState().notice).toEqual({ text: REPORT_SENT, tone: "info" });

    await store.getState().closeDay();
    expect(store.getState()).toMatchObject({ confirmingClose: true, report: { kind: "X" } });
    job = printer.nextJob();
    await store.getState().closeDay();
    const z = store.getState().report!;
    expect(z).toMatchObject({ kind: "Z", number: 1, salesCount: 2, net: 6000 });
    expect(await printed(job)).toEqual(encodeDayReport(z, { width: 42 }));
    expect(store.getState().notice).toEqual({ text: zClosedText(1), tone: "info" });

    // Opened again, the day shows its closing as printed; a second closing is refused.
    const reopened = await opened();
    expect(reopened.getState().report).toEqual(z);
    await reopened.getState().closeDay();
    await reopened.getState().closeDay();
    expect(reopened.getState().notice).toEqual({ text: alreadyClosedText(z), tone: "error" });
    expect(reopened.getState().report).toEqual(z);

    reopened.getState().setDay("2026-12-17");
    await reopened.getState().reload();
    expect(reopened.getState().report).toMatchObject({ kind: "X", day: "2026-12-17", salesCount: 0 });
  }, 60_000);

  it("says why the report did not print", async () => {
    const down = await startCapturePrinter();
    await down.close();
    savePrinterSettings({ ...defaultPrinterSettings(), transport: "network", host: "127.0.0.1", port: down.port });
    const store = await opened();
    await store.getState().print();
    expect(store.getState().notice?.tone).toBe("error");
    expect(store.getState().notice?.text).toMatch(/^Connexion imprimante impossible: /);
    expect(store.getState().busy).toBe(false);
  }, 60_000);
});
