// The day report dialog's state, framework-free: the dialog renders it and calls its actions. The
// figures shown are the day's closing when it has one (as printed), else a fresh reading (X).
import { createStore, type StoreApi } from "zustand";
import type { Database } from "../../bridge";
import { printFailureText } from "../../printing/printReceipt";
import { dayOf, readDayFigures, type DayReport } from "./dayReport";
import { printDayReport } from "./reportPrint";
import { closeDay, findZReport } from "./zReports";

export const REPORT_FAILED = "Impossible de lire les ventes de la journée.";
export const REPORT_PRINT_FAILED = "Impossible d'imprimer le rapport.";
export const CLOSE_FAILED = "Impossible de clôturer la journée.";
export const REPORT_SENT = "Rapport envoyé à l'imprimante.";
export const zClosedText = (number: number | null): string => `Journée clôturée : Z n° ${number ?? "?"}.`;

export interface ReportContext {
  companyId: string;
  deviceCode: string;
  currency: string;
}

export interface ReportState {
  isOpen: boolean;
  context: ReportContext | null;
  day: string;
  /** The day's closing when it has one, else the reading of now. */
  report: DayReport | null;
  loading: boolean;
  /** The last action's outcome, for the dialog's line. */
  notice: { text: string; tone: "info" | "error" } | null;
  /** Asked once before a closing, which cannot be undone. */
  confirmingClose: boolean;
  busy: boolean;
}

export interface ReportActions {
  /** Reads the day's figures, then shows them. */
  open(context: ReportContext): void;
  close(): void;
  setDay(day: string): void;
  reload(): Promise<void>;
  /** Prints what is shown: the reading, or the day's closing as it was printed. */
  print(): Promise<void>;
  /** First press asks to confirm; the second stores the Z and prints it. */
  closeDay(): Promise<void>;
}

export type ReportStore = StoreApi<ReportState & ReportActions>;

export interface ReportStoreOptions {
  db: Database;
  now?: () => number;
}

export function createReportStore({ db, now = () => Date.now() }: ReportStoreOptions): ReportStore {
  let request = 0;

  return createStore<ReportState & ReportActions>()((set, get) => {
    const printShown = async (report: DayReport, sent: string) => {
      try {
        const outcome = await printDayReport(report);
        set({ notice: outcome.cancelled ? null : { text: sent, tone: "info" } });
      } catch (e) {
        set({ notice: { text: printFailureText(e, REPORT_PRINT_FAILED), tone: "error" } });
      }
    };

    return {
      isOpen: false,
      context: null,
      day: dayOf(now()),
      report: null,
      loading: false,
      notice: null,
      confirmingClose: false,
      busy: false,

      open(context) {
        // The dialog shows once its figures are read: one paint of it rather than two.
        set({ context, day: dayOf(now()), report: null, notice: null, confirmingClose: false });
        void get()
          .reload()
          .finally(() => {
            if (get().context === context) set({ isOpen: true });
          });
      },

      close() {
        request += 1;
        set({ isOpen: false, context: null, loading: false, confirmingClose: false, busy: false });
      },

      setDay(day) {
        if (day === get().day) return;
        set({ day, confirmingClose: false, notice: null });
        void get().reload();
      },

      async reload() {
        const { context, day } = get();
        if (context === null) return;
        const current = ++request;
        set({ loading: true });
        try {
          const closed = await findZReport(db, context.companyId, context.deviceCode, day);
          const report: DayReport =
            closed ?? { ...(await readDayFigures(db, { ...context, day, now: now() })), kind: "X", number: null };
          if (current !== request) return;
          set({ report, loading: false });
        } catch {
          if (current !== request) return;
          set({ report: null, loading: false, notice: { text: REPORT_FAILED, tone: "error" } });
        }
      },

      async print() {
        const { report, busy } = get();
        if (report === null || busy) return;
        set({ busy: true, notice: null });
        await printShown(report, REPORT_SENT);
        set({ busy: false });
      },

      async closeDay() {
        const { context, day, busy, confirmingClose } = get();
        if (context === null || busy) return;
        if (!confirmingClose) {
          set({ confirmingClose: true, notice: null });
          return;
        }
        set({ busy: true, confirmingClose: false, notice: null });
        try {
          // The closing keeps the figures of this moment, read again rather than those on screen.
          const figures = await readDayFigures(db, { ...context, day, now: now() });
          const outcome = await closeDay(db, context.companyId, figures);
          set({ report: outcome.report });
          if (outcome.code === "already_closed") {
            set({ notice: { text: outcome.message, tone: "error" } });
          } else {
            await printShown(outcome.report, zClosedText(outcome.report.number));
          }
        } catch {
          set({ notice: { text: CLOSE_FAILED, tone: "error" } });
        }
        set({ busy: false });
      },
    };
  });
}
