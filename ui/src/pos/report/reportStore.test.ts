// The report dialog's store on a real database and a network printer: the open period (X) and its
// print journaled, the Z asked twice (or cancelled), stored and printed as stored, the period after
// it, the past closings, the month closing due, the journal's check and its archive.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { HostError } from "../../bridge/errors";
import type { ArchiveExport, JournalCheck } from "../journal/journalCommands";
import { savePrinterSettings, defaultPrinterSettings } from "../../printing/printerSettings";
import { printedLines } from "../../printing/test-support";
import { freshDatabase } from "../../sync/handlers/test-support";
import { startCapturePrinter, type CapturePrinter } from "../../test/capturePrinter";
import { memoryStorage } from "../../test/memoryStorage";
import { listClosings } from "./closings";
import { closingView } from "./reportLayout";
import { encodeReport } from "./reportPrint";
import {
  ARCHIVE_NOT_SAVED,
  archiveSavedText,
  createReportStore,
  journalHeldText,
  NOTHING_TO_CLOSE,
  periodClosedText,
  REPORT_SENT,
  zClosedText,
  type ReportContext,
  type ReportStoreOptions,
} from "./reportStore";
import { freshCompany, storeJournaledSale, testSign, TEST_KEY } from "./test-support";

const storage = memoryStorage();
Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true });

const at = (month: number, day: number, hour: number) => new Date(2026, month - 1, day, hour, 0).getTime();
let db: Database;
let printer: CapturePrinter;

beforeAll(async () => {
  printer = await startCapturePrinter();
  savePrinterSettings({ ...defaultPrinterSettings(), transport: "network", host: "127.0.0.1", port: printer.port, width: 42 });
  db = await freshDatabase("sqlite:pos-report-store-test.db");
});
afterAll(() => printer.close());

const contextOf = (name: string): ReportContext => ({ companyId: freshCompany(name), deviceCode: "K7QM", currency: "FCFA", shopName: "Boutique Akwa" });

async function opened(context: ReportContext, clock: { now: number }, extra: Partial<ReportStoreOptions> = {}) {
  const store = createReportStore({ db, now: () => clock.now, sign: testSign, publicKey: async () => TEST_KEY, ...extra });
  store.getState().open(context);
  await store.getState().reload();
  return store;
}

const printedText = (job: Promise<Buffer>) => job.then((b) => printedLines(new Uint8Array(b)).join("\n"));
const sell = (context: ReportContext, price: number, time: number) =>
  storeJournaledSale(db, { companyId: context.companyId, lines: [{ price, quantity: 1 }], time });
// The journal's records but the sales' tenders, which follow each sale.
const kinds = (context: ReportContext) =>
  db.select<{ kind: string; body: string }[]>(
    "SELECT kind, body FROM fiscal_journal WHERE company_id = ? AND kind != 'payment' ORDER BY seq", [context.companyId]);

describe("the report dialog", () => {
  it("reads the open period, journals its print, closes it once confirmed, and opens the next period", async () => {
    const context = contextOf("dialog");
    const clock = { now: at(12, 16, 20) };
    await sell(context, 1500, at(12, 16, 9));
    await sell(context, 1500, at(12, 16, 12));
    const store = await opened(context, clock);
    expect(store.getState().view).toMatchObject({ heading: "Rapport X", subtitles: ["Boutique Akwa", "Appareil K7QM", "Période ouverte depuis la première vente", expect.any(String)] });

    let job = printer.nextJob();
    await store.getState().print();
    expect(await printedText(job)).toContain("Boutique Akwa");
    expect(store.getState().notice).toEqual({ text: REPORT_SENT, tone: "info" });
    const x = await kinds(context);
    expect(x.map((r) => r.kind)).toEqual(["sale", "sale", "x_printed"]);
    expect(JSON.parse(x[2]!.body)).toEqual({ from_seq: 0, to_seq: 4, sales_count: 2, total: 3000, at: clock.now });

    // Asked once, then cancelled: nothing is closed.
    await store.getState().closeZ();
    expect(store.getState().confirmingClose).toBe(true);
    store.getState().cancelClose();
    expect(store.getState().confirmingClose).toBe(false);
    expect(await listClosings(db, context, "Z")).toEqual([]);

    // A sale and a sync land while the dialog shows its figures: the Z holds what is stored at
    // its confirmation, and prints that.
    await store.getState().closeZ();
    await sell(context, 4000, at(12, 16, 19));
    await db.execute("UPDATE orders SET _sync_status = 'synced' WHERE company_id = ?", [context.companyId]);
    job = printer.nextJob();
    await store.getState().closeZ();
    const [z] = await listClosings(db, context, "Z");
    expect(z?.closing).toMatchObject({ number: 1, sales_count: 3, total: 7000, shop_name: "Boutique Akwa" });
    const zText = await printedText(job);
    expect(zText).toBe(printedLines(encodeReport(closingView(z!, "FCFA", TEST_KEY.fingerprint), { width: 42 })).join("\n"));
    expect(zText).toContain("7 000 FCFA");
    expect(zText).toContain(TEST_KEY.fingerprint);
    expect(zText).toContain("Boutique Akwa");
    expect(store.getState().notice).toEqual({ text: zClosedText(1), tone: "info" });
    expect(store.getState().closings).toEqual([{ kind: "Z", number: 1, periodKey: null, to: clock.now }]);

    // The next period starts empty; another Z now has nothing to close.
    store.getState().select({ type: "open" });
    await store.getState().reload();
    expect(store.getState().view?.subtitles[2]).toMatch(/^Nouvelle période depuis le Z numéro 1 du /);
    expect(store.getState().view?.sections[0]?.rows[0]).toEqual({ label: "Nombre de ventes", value: { count: 0 } });
    await store.getState().closeZ();
    await store.getState().closeZ();
    expect(store.getState().notice).toEqual({ text: NOTHING_TO_CLOSE, tone: "error" });

    // A sale after the Z, the same day, is in the X, then in Z n° 2.
    await sell(context, 650, at(12, 16, 21));
    await store.getState().reload();
    expect(store.getState().view?.subtitles[2]).toMatch(/^Période ouverte depuis le Z numéro 1 du /);
    expect(store.getState().view?.sections[0]?.rows[0]).toEqual({ label: "Nombre de ventes", value: { count: 1 } });
    clock.now = at(12, 16, 22);
    await store.getState().closeZ();
    await store.getState().closeZ();
    expect((await listClosings(db, context, "Z"))[0]?.closing).toMatchObject({ number: 2, sales_count: 1, total: 650, grand_total: 7650 });

    // A past Z is shown as it was signed.
    store.getState().select({ type: "closing", kind: "Z", number: 1 });
    await store.getState().reload();
    expect(store.getState().view).toEqual(closingView(z!, "FCFA", TEST_KEY.fingerprint));
  }, 60_000);

  it("offers the month closing once the month is over, and makes it from its Zs", async () => {
    const context = contextOf("month");
    const clock = { now: at(11, 20, 20) };
    await sell(context, 1000, at(11, 20, 9));
    const store = await opened(context, clock);
    await store.getState().closeZ();
    await store.getState().closeZ();
    expect(store.getState().due).toEqual([]);

    clock.now = at(12, 1, 9);
    await store.getState().reload();
    expect(store.getState().due).toEqual([{ kind: "month", key: "2026-11" }]);
    await store.getState().closePeriod({ kind: "month", key: "2026-11" });
    expect(store.getState().notice).toEqual({ text: periodClosedText({ kind: "month", period_key: "2026-11" }), tone: "info" });
    expect(store.getState().notice?.text).toBe("Mois novembre 2026 clôturé.");
    expect(store.getState().due).toEqual([]);
    expect(store.getState().view?.heading).toBe("Clôture mensuelle 2026-11 numéro 1");
    expect((await kinds(context)).map((r) => r.kind)).toEqual(["sale", "z_closing", "month_closing"]);
  }, 60_000);

  it("says what the journal's check found and what the archive saved", async () => {
    const context = contextOf("check");
    const clock = { now: at(12, 16, 20) };
    const checks: JournalCheck[] = [
      { ok: true, checked: 12, lastSeq: 12 },
      { ok: false, seq: 7, message: "Journal des ventes altéré à partir de l'enregistrement n° 7 : empreinte incorrecte." },
    ];
    const exports: (ArchiveExport | Error)[] = [
      { saved: true, path: "/home/caisse/journal-2026.jsonl", records: 40, firstSeq: 3, lastSeq: 42 },
      { saved: false },
      new HostError("invalid_argument", "La période d'une archive ne dépasse pas un an."),
    ];
    const asked: unknown[] = [];
    const store = await opened(context, clock, {
      checkJournal: async () => {
        asked.push("check");
        return checks.shift()!;
      },
      exportArchive: async (...args) => {
        asked.push(args);
        const next = exports.shift()!;
        if (next instanceof Error) throw next;
        return next;
      },
    });
    await store.getState().verifyJournal();
    expect(store.getState().notice).toEqual({ text: journalHeldText(12), tone: "info" });
    await store.getState().verifyJournal();
    expect(store.getState().notice).toEqual({ text: "Journal des ventes altéré à partir de l'enregistrement n° 7 : empreinte incorrecte.", tone: "error" });

    const year = [new Date(2026, 0, 1).getTime(), new Date(2027, 0, 1).getTime()] as const;
    await store.getState().exportArchive(...year);
    expect(store.getState().notice?.text).toBe("Archive enregistrée : /home/caisse/journal-2026.jsonl (40 enregistrements, n° 3 à 42).");
    expect(store.getState().notice?.text).toBe(archiveSavedText({ saved: true, path: "/home/caisse/journal-2026.jsonl", records: 40, firstSeq: 3, lastSeq: 42 }));
    await store.getState().exportArchive(...year);
    expect(store.getState().notice).toEqual({ text: ARCHIVE_NOT_SAVED, tone: "info" });
    await store.getState().exportArchive(...year);
    expect(store.getState().notice).toEqual({ text: `${ARCHIVE_NOT_SAVED} La période d'une archive ne dépasse pas un an.`, tone: "error" });
    expect(asked).toEqual([
      "check",
      "check",
      ...Array(3).fill([context.companyId, "K7QM", ...year]),
    ]);
    expect(store.getState().busy).toBe(false);
  }, 60_000);

  it("says why the report did not print, and journals no X it did not print", async () => {
    const context = contextOf("down");
    await sell(context, 1000, at(12, 16, 9));
    const down = await startCapturePrinter();
    await down.close();
    savePrinterSettings({ ...defaultPrinterSettings(), transport: "network", host: "127.0.0.1", port: down.port });
    const store = await opened(context, { now: at(12, 16, 20) });
    const rows = store.getState().view!.sections.flatMap((section) => section.rows);
    expect(rows).toContainEqual({ label: "À envoyer (1)", value: { money: 1000 } });
    expect(rows).toContainEqual({ label: "En échec (0)", value: { money: 0 } });
    await store.getState().print();
    expect(store.getState().notice?.tone).toBe("error");
    expect(store.getState().notice?.text).toMatch(/^Connexion imprimante impossible: /);
    expect(store.getState().busy).toBe(false);
    expect((await kinds(context)).map((r) => r.kind)).toEqual(["sale"]);
    savePrinterSettings({ ...defaultPrinterSettings(), transport: "network", host: "127.0.0.1", port: printer.port, width: 42 });
  }, 60_000);
});
