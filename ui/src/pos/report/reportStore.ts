// The report dialog's state, framework-free: the dialog renders it and calls its actions. It shows
// the open period (X), a closing as it was signed (Z, month, year), a day closing kept from before,
// or one day's sales; it makes the Z and the due month and year closings, checks the journal and
// exports its archive.
import { createStore, type StoreApi } from "zustand";
import type { Database } from "../../bridge";
import { HostError } from "../../bridge/errors";
import { printFailureText } from "../../printing/printReceipt";
import { exportArchive, signText, tillPublicKey, type ArchiveExport } from "../journal/journalCommands";
import { journalStatement } from "../journal/journalStatement";
import {
  closePeriod,
  closeZ,
  duePeriods,
  listClosings,
  readOpenPeriod,
  readSyncTallies,
  type ClosingKind,
  type DuePeriod,
  type Sign,
  type StoredClosing,
  Z_OVERTAKEN,
} from "./closings";
import { readDayFigures, type DayReport } from "./dayReport";
import { checkTillJournal, type JournalCheck } from "./journalCheck";
import { closingView, dayReportView, openPeriodView, type OpenPeriodReport, type ReportView } from "./reportLayout";
import { printReport } from "./reportPrint";
import { listDayClosings } from "./zReports";

export const REPORT_FAILED = "Impossible de lire les ventes.";
export const REPORT_PRINT_FAILED = "Impossible d'imprimer le rapport.";
export const CLOSE_FAILED = "Impossible de clôturer la période.";
export const REPORT_SENT = "Rapport envoyé à l'imprimante.";
export const X_NOT_JOURNALED = "Rapport X imprimé, mais il n'a pas pu être inscrit au journal des ventes.";
export const NOTHING_TO_CLOSE = "Aucune vente depuis le dernier Z : rien à clôturer.";
export const VERIFY_FAILED = "Impossible de vérifier le journal.";
export const ARCHIVE_NOT_SAVED = "Archive non enregistrée.";
export const zClosedText = (number: number): string => `Période clôturée : Z n° ${number}.`;
export const periodClosedText = (c: Pick<StoredClosing["closing"], "kind" | "period_key">): string =>
  `${c.kind === "month" ? "Mois" : "Année"} ${periodLabel({ kind: c.kind === "month" ? "month" : "year", key: c.period_key ?? "" })} clôturé${c.kind === "month" ? "" : "e"}.`;
export const journalHeldText = (checked: number): string =>
  `Journal des ventes vérifié : ${checked} enregistrement${checked > 1 ? "s" : ""}, aucune altération.`;
export const archiveSavedText = (a: Extract<ArchiveExport, { saved: true }>): string =>
  `Archive enregistrée : ${a.path} (${a.records} enregistrement${a.records > 1 ? "s" : ""}${a.records > 0 ? `, n° ${a.firstSeq} à ${a.lastSeq}` : ""}).`;

// The database's failures are technical: only the closing's own refusal is said as it is.
const closeFailureText = (e: unknown): string => (e instanceof Error && e.message === Z_OVERTAKEN ? `${CLOSE_FAILED} ${Z_OVERTAKEN}` : CLOSE_FAILED);

// The journal's host commands say in French why they failed; anything else is only the base text.
const hostFailureText = (base: string, e: unknown): string => (e instanceof HostError ? `${base} ${e.message}` : base);

const MONTH_FORMAT = new Intl.DateTimeFormat("fr-FR", { month: "long", year: "numeric" });

/** "novembre 2026", "2026". */
export function periodLabel(period: DuePeriod): string {
  if (period.kind === "year") return period.key;
  const [y = 0, m = 1] = period.key.split("-").map(Number);
  return MONTH_FORMAT.format(new Date(y, m - 1, 1));
}

export interface ReportContext {
  companyId: string;
  deviceCode: string;
  currency: string;
  shopName: string;
}

/** What the dialog shows. */
export type ReportSelection =
  | { type: "open" }
  | { type: "closing"; kind: ClosingKind; number: number }
  | { type: "legacy"; number: number }
  | { type: "day"; day: string };

/** A closing to pick in the list: its kind and number, and when it ended. */
export interface ClosingChoice {
  kind: ClosingKind;
  number: number;
  periodKey: string | null;
  to: number;
}

export interface ReportState {
  isOpen: boolean;
  context: ReportContext | null;
  selection: ReportSelection;
  /** Newest first: the Zs, then the months and years. */
  closings: ClosingChoice[];
  /** Day closings from before closings by period, newest first. */
  legacy: { number: number; day: string }[];
  /** Months and years over and not closed yet. */
  due: DuePeriod[];
  view: ReportView | null;
  loading: boolean;
  /** The last action's outcome, for the dialog's line. */
  notice: { text: string; tone: "info" | "error" } | null;
  /** Asked once before a Z, which cannot be undone. */
  confirmingClose: boolean;
  busy: boolean;
}

export interface ReportActions {
  /** Reads the open period, then shows it. */
  open(context: ReportContext): void;
  close(): void;
  select(selection: ReportSelection): void;
  reload(): Promise<void>;
  /** Prints what is shown; an X printed is journaled. */
  print(): Promise<void>;
  /** First press asks to confirm; the second stores the Z and prints it as stored. */
  closeZ(): Promise<void>;
  cancelClose(): void;
  closePeriod(period: DuePeriod): Promise<void>;
  verifyJournal(): Promise<void>;
  /** A period of at most a year, unix ms [from, to). */
  exportArchive(from: number, to: number): Promise<void>;
}

export type ReportStore = StoreApi<ReportState & ReportActions>;

export interface ReportStoreOptions {
  db: Database;
  now?: () => number;
  sign?: Sign;
  publicKey?: () => Promise<{ publicKey: string; fingerprint: string }>;
  /** The whole chain of the till's journal, checked; the till's one watcher unless a test gives another. */
  checkJournal?: () => Promise<JournalCheck>;
  exportArchive?: typeof exportArchive;
}

type Shown =
  | { type: "open"; report: OpenPeriodReport }
  | { type: "closing"; stored: StoredClosing }
  | { type: "day"; report: DayReport };

export function createReportStore(options: ReportStoreOptions): ReportStore {
  const { db, now = () => Date.now(), sign = signText, publicKey = tillPublicKey } = options;
  const checkJournal = options.checkJournal ?? checkTillJournal;
  const exportJournal = options.exportArchive ?? exportArchive;
  let request = 0;
  // What the view was made of: an X printed is journaled with the figures it printed.
  let shown: Shown | null = null;

  // The key that signed a closing, as printed: its short form when it is this till's key.
  const fingerprintOf = async (stored: StoredClosing): Promise<string | null> => {
    try {
      const key = await publicKey();
      return key.publicKey === stored.publicKey ? key.fingerprint : null;
    } catch {
      return null;
    }
  };

  return createStore<ReportState & ReportActions>()((set, get) => {
    const notify = (text: string, tone: "info" | "error" = "info") => set({ notice: { text, tone } });

    const printView = async (view: ReportView, sent: string): Promise<boolean> => {
      try {
        const outcome = await printReport(view);
        set({ notice: outcome.cancelled ? null : { text: sent, tone: "info" } });
        return !outcome.cancelled;
      } catch (e) {
        notify(printFailureText(e, REPORT_PRINT_FAILED), "error");
        return false;
      }
    };

    const showClosing = (context: ReportContext, stored: StoredClosing, fingerprint: string | null) => {
      shown = { type: "closing", stored };
      const c = stored.closing;
      set({ selection: { type: "closing", kind: c.kind, number: c.number }, view: closingView(stored, context.currency, fingerprint) });
    };

    const tillOf = (context: ReportContext) => ({ companyId: context.companyId, deviceCode: context.deviceCode, shopName: context.shopName });

    return {
      isOpen: false,
      context: null,
      selection: { type: "open" },
      closings: [],
      legacy: [],
      due: [],
      view: null,
      loading: false,
      notice: null,
      confirmingClose: false,
      busy: false,

      open(context) {
        // The dialog shows once its figures are read: one paint of it rather than two.
        set({ context, selection: { type: "open" }, view: null, notice: null, confirmingClose: false });
        void get()
          .reload()
          .finally(() => {
            if (get().context === context) set({ isOpen: true });
          });
      },

      close() {
        request += 1;
        shown = null;
        set({ isOpen: false, context: null, loading: false, confirmingClose: false, busy: false });
      },

      select(selection) {
        set({ selection, confirmingClose: false, notice: null });
        void get().reload();
      },

      async reload() {
        const { context, selection } = get();
        if (context === null) return;
        const current = ++request;
        set({ loading: true });
        try {
          const till = tillOf(context);
          const at = now();
          const [zs, months, years, legacy, due] = await Promise.all([
            listClosings(db, till, "Z"),
            listClosings(db, till, "month"),
            listClosings(db, till, "year"),
            listDayClosings(db, context.companyId, context.deviceCode),
            duePeriods(db, till, at),
          ]);
          const all = [...zs, ...months, ...years];
          let next: Shown | null = null;
          let view: ReportView | null = null;
          if (selection.type === "closing") {
            const stored = all.find((c) => c.closing.kind === selection.kind && c.closing.number === selection.number);
            if (stored) {
              next = { type: "closing", stored };
              view = closingView(stored, context.currency, await fingerprintOf(stored));
            }
          } else if (selection.type === "legacy") {
            const report = legacy.find((z) => z.number === selection.number);
            if (report) {
              next = { type: "day", report };
              view = dayReportView(report, context.shopName);
            }
          } else if (selection.type === "day") {
            const report: DayReport = { ...(await readDayFigures(db, { ...context, day: selection.day, now: at })), kind: "X", number: null };
            next = { type: "day", report };
            view = dayReportView(report, context.shopName);
          }
          if (next === null) {
            const { previous, figures } = await readOpenPeriod(db, till);
            const tallies = await readSyncTallies(db, till, figures.fromSeq, figures.toSeq);
            const report: OpenPeriodReport = {
              shopName: context.shopName,
              deviceCode: context.deviceCode,
              currency: context.currency,
              readAt: at,
              previous: previous && previous.closing,
              figures,
              ...tallies,
            };
            next = { type: "open", report };
            view = openPeriodView(report);
          }
          if (current !== request) return;
          shown = next;
          set({
            view,
            closings: all.map((c) => ({ kind: c.closing.kind, number: c.closing.number, periodKey: c.closing.period_key, to: c.closing.to })),
            legacy: legacy.map((z) => ({ number: z.number ?? 0, day: z.day })),
            due,
            loading: false,
            ...(next.type === "open" && selection.type !== "open" ? { selection: { type: "open" as const } } : {}),
          });
        } catch {
          if (current !== request) return;
          shown = null;
          set({ view: null, loading: false, notice: { text: REPORT_FAILED, tone: "error" } });
        }
      },

      async print() {
        const { view, busy, context } = get();
        const printed = shown;
        if (view === null || busy || context === null) return;
        set({ busy: true, notice: null });
        const done = await printView(view, REPORT_SENT);
        if (done && printed?.type === "open") {
          const f = printed.report.figures;
          try {
            await db.executeBatch([
              journalStatement({
                companyId: context.companyId,
                deviceCode: context.deviceCode,
                kind: "x_printed",
                recordedAt: now(),
                body: { from_seq: f.fromSeq, to_seq: f.toSeq, sales_count: f.salesCount, total: f.total, at: printed.report.readAt },
              }),
            ]);
          } catch (e) {
            notify(X_NOT_JOURNALED, "error");
          }
        }
        set({ busy: false });
      },

      async closeZ() {
        const { context, busy, confirmingClose } = get();
        if (context === null || busy) return;
        if (!confirmingClose) {
          set({ confirmingClose: true, notice: null });
          return;
        }
        set({ busy: true, confirmingClose: false, notice: null });
        try {
          // The Z's figures are those of the transaction that stores it, not those on screen.
          const outcome = await closeZ(db, tillOf(context), { sign, now });
          if (outcome.code === "empty") {
            notify(NOTHING_TO_CLOSE, "error");
          } else {
            showClosing(context, outcome.stored, outcome.fingerprint);
            const view = get().view;
            if (view !== null) await printView(view, zClosedText(outcome.stored.closing.number));
          }
        } catch (e) {
          notify(closeFailureText(e), "error");
        }
        set({ busy: false });
        await get().reload();
      },

      cancelClose() {
        set({ confirmingClose: false });
      },

      async closePeriod(period) {
        const { context, busy } = get();
        if (context === null || busy) return;
        set({ busy: true, confirmingClose: false, notice: null });
        try {
          const made = await closePeriod(db, tillOf(context), period, { sign, now });
          if (made !== null) {
            showClosing(context, made.stored, made.fingerprint);
            const view = get().view;
            if (view !== null) await printView(view, periodClosedText(made.stored.closing));
          }
        } catch (e) {
          notify(closeFailureText(e), "error");
        }
        set({ busy: false });
        await get().reload();
      },

      async verifyJournal() {
        const { context, busy } = get();
        if (context === null || busy) return;
        set({ busy: true, notice: null });
        try {
          const check = await checkJournal();
          if (check.ok) notify(journalHeldText(check.checked));
          else notify(check.message, "error");
        } catch (e) {
          notify(hostFailureText(VERIFY_FAILED, e), "error");
        }
        set({ busy: false });
      },

      async exportArchive(from, to) {
        const { context, busy } = get();
        if (context === null || busy) return;
        set({ busy: true, notice: null });
        try {
          const outcome = await exportJournal(context.companyId, context.deviceCode, from, to);
          if (outcome.saved) notify(archiveSavedText(outcome));
          else notify(ARCHIVE_NOT_SAVED);
        } catch (e) {
          notify(hostFailureText(ARCHIVE_NOT_SAVED, e), "error");
        }
        set({ busy: false });
      },
    };
  });
}
