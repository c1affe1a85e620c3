import { FileText, Loader2, Lock, Printer } from "lucide-react";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import type { Database } from "../../bridge";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, HEADER_ICON_BUTTON, Modal } from "../../frame/Modal";
import { formatMoney } from "../../lib/format";
import { cartShop } from "../cart/cartStore";
import { posDeviceCode } from "../ids";
import { REPORT_TITLE, reportHeading, reportSections, reportSubtitles, valueText } from "../report/reportLayout";
import { createReportStore, type ReportStore } from "../report/reportStore";
import { usePos } from "./usePos";

/** The header button and the dialog of this till's day report (X reading, Z closing). */
export function DayReport({ db }: { db: Database }) {
  const [store] = useState(() => createReportStore({ db }));
  const isOpen = useStore(store, (s) => s.isOpen);
  const companyId = usePos((s) => s.companyId);
  const currency = usePos((s) => cartShop(s)?.currencyName ?? "");
  useEffect(() => () => store.getState().close(), [store]);

  return (
    <>
      <button
        type="button"
        data-testid="pos-report-button"
        aria-label={REPORT_TITLE}
        title={REPORT_TITLE}
        disabled={companyId === null}
        onClick={() => companyId !== null && store.getState().open({ companyId, deviceCode: posDeviceCode(), currency })}
        className={HEADER_ICON_BUTTON}
      >
        <FileText aria-hidden className="size-5" />
      </button>
      {isOpen && <ReportDialog store={store} />}
    </>
  );
}

function ReportDialog({ store }: { store: ReportStore }) {
  const s = useStore(store);
  const report = s.report;
  const money = (amount: number) => formatMoney(amount, report?.currency ?? "");
  const closed = report?.kind === "Z";

  return (
    <Modal
      title={`${REPORT_TITLE} · ${s.context?.deviceCode ?? ""}`}
      onClose={() => store.getState().close()}
      locked={s.busy}
      widthClass="max-w-lg"
      testId="pos-report-dialog"
      footer={
        <>
          <button
            type="button"
            data-testid="pos-report-close-day"
            disabled={s.busy || report === null}
            onClick={() => void store.getState().closeDay()}
            className={s.confirmingClose ? BUTTON_PRIMARY : BUTTON_SECONDARY}
          >
            <Lock aria-hidden className="size-4" />
            {s.confirmingClose ? "Confirmer la clôture (Z)" : "Clôturer la journée (Z)"}
          </button>
          <button
            type="button"
            data-testid="pos-report-print"
            disabled={s.busy || report === null}
            aria-busy={s.busy}
            onClick={() => void store.getState().print()}
            className={BUTTON_PRIMARY}
          >
            {s.busy ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Printer aria-hidden className="size-4" />}
            {closed ? "Imprimer le Z" : "Imprimer (X)"}
          </button>
        </>
      }
    >
      <label className="mb-3 flex items-center gap-2 text-sm text-slate-700">
        Journée
        <input
          type="date"
          data-autofocus
          data-testid="pos-report-day"
          value={s.day}
          onChange={(e) => e.target.value !== "" && store.getState().setDay(e.target.value)}
          className="min-h-11 rounded-lg border border-slate-300 px-3"
        />
      </label>
      {s.confirmingClose && (
        <p className="mb-3 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900">
          La clôture (Z) est définitive : ses chiffres ne pourront plus changer.
        </p>
      )}
      {s.notice !== null && (
        <p
          role={s.notice.tone === "error" ? "alert" : "status"}
          data-testid="pos-report-notice"
          className={`mb-3 rounded-lg border px-3 py-2 text-sm ${
            s.notice.tone === "error" ? "border-red-200 bg-red-50 text-red-800" : "border-emerald-200 bg-emerald-50 text-emerald-900"
          }`}
        >
          {s.notice.text}
        </p>
      )}
      {report !== null && (
        <div data-testid="pos-report" className="text-sm">
          <h3 data-testid="pos-report-heading" className="font-semibold text-slate-900">{reportHeading(report)}</h3>
          {reportSubtitles(report).map((line) => (
            <p key={line} className="text-xs text-slate-600">{line}</p>
          ))}
          {reportSections(report).map((section, i) => (
            <section key={i} className="mt-2 border-t border-slate-100 pt-2">
              {section.title !== null && <h4 className="font-medium text-slate-900">{section.title}</h4>}
              <dl>
                {section.rows.map((row, j) => (
                  <div key={j} className="flex gap-3">
                    <dt className="min-w-0 flex-1 whitespace-pre text-slate-600">{row.label}</dt>
                    <dd data-testid="pos-report-value" className="shrink-0 text-right tabular-nums">{valueText(row.value, money)}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      )}
    </Modal>
  );
}
