import { Archive, FileText, Loader2, Lock, Printer, ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import type { Database } from "../../bridge";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, HEADER_ICON_BUTTON, Modal } from "../../frame/Modal";
import { formatDate, formatDayTime, formatMoney } from "../../lib/format";
import { cartShop } from "../cart/cartStore";
import { posDeviceCode } from "../ids";
import { dayOf } from "../report/dayReport";
import { REPORT_TITLE, valueText } from "../report/reportLayout";
import { createReportStore, periodLabel, type ReportSelection, type ReportState, type ReportStore } from "../report/reportStore";
import { usePos } from "./usePos";

/** The header button and the dialog of this till's reports: the open period (X), its closing (Z), past closings. */
export function DayReport({ db }: { db: Database }) {
  const [store] = useState(() => createReportStore({ db }));
  const isOpen = useStore(store, (s) => s.isOpen);
  const companyId = usePos((s) => s.companyId);
  const shop = usePos((s) => cartShop(s));
  useEffect(() => () => store.getState().close(), [store]);

  return (
    <>
      <button
        type="button"
        data-testid="pos-report-button"
        aria-label={REPORT_TITLE}
        title={REPORT_TITLE}
        disabled={companyId === null}
        onClick={() =>
          companyId !== null &&
          store.getState().open({ companyId, deviceCode: posDeviceCode(), currency: shop?.currencyName ?? "", shopName: shop?.name ?? "" })
        }
        className={HEADER_ICON_BUTTON}
      >
        <FileText aria-hidden className="size-5" />
      </button>
      {isOpen && <ReportDialog store={store} />}
    </>
  );
}

const KIND_NAMES = { Z: "Z", month: "Mois", year: "Année" } as const;

function selectionValue(s: ReportSelection): string {
  switch (s.type) {
    case "open":
      return "open";
    case "day":
      return "day";
    case "closing":
      return `closing:${s.kind}:${s.number}`;
    case "legacy":
      return `legacy:${s.number}`;
  }
}

function selectionOf(value: string, now: number): ReportSelection {
  const [type, a, b] = value.split(":");
  if (type === "closing") return { type: "closing", kind: a as "Z" | "month" | "year", number: Number(b) };
  if (type === "legacy") return { type: "legacy", number: Number(a) };
  if (type === "day") return { type: "day", day: dayOf(now) };
  return { type: "open" };
}

/** At most a year each: the last twelve months to today, or a calendar year. */
function archivePeriods(s: ReportState, now: number): { label: string; from: number; to: number }[] {
  const today = new Date(now);
  const [y, m, d] = [today.getFullYear(), today.getMonth(), today.getDate()];
  const years = new Set([y, ...s.closings.map((c) => new Date(c.to).getFullYear())]);
  return [
    { label: "Les 12 derniers mois", from: new Date(y - 1, m, d + 1).getTime(), to: new Date(y, m, d + 1).getTime() },
    ...[...years].sort((a, b) => b - a).map((year) => ({ label: `Année ${year}`, from: new Date(year, 0, 1).getTime(), to: new Date(year + 1, 0, 1).getTime() })),
  ];
}

function ReportDialog({ store }: { store: ReportStore }) {
  const s = useStore(store);
  const view = s.view;
  const money = (amount: number) => formatMoney(amount, view?.currency ?? "");
  const isOpenPeriod = s.selection.type === "open";
  const [now] = useState(() => Date.now());
  const archives = archivePeriods(s, now);
  const [archive, setArchive] = useState(0);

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
            data-testid="pos-report-close-z"
            disabled={s.busy || view === null}
            onClick={() => void store.getState().closeZ()}
            className={s.confirmingClose ? BUTTON_PRIMARY : BUTTON_SECONDARY}
          >
            <Lock aria-hidden className="size-4" />
            {s.confirmingClose ? "Confirmer la clôture (Z)" : "Clôturer la période (Z)"}
          </button>
          <button
            type="button"
            data-testid="pos-report-print"
            disabled={s.busy || view === null}
            aria-busy={s.busy}
            onClick={() => void store.getState().print()}
            className={BUTTON_PRIMARY}
          >
            {s.busy ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Printer aria-hidden className="size-4" />}
            {isOpenPeriod ? "Imprimer (X)" : "Imprimer"}
          </button>
        </>
      }
    >
      <div className="mb-3 flex flex-wrap items-center gap-2 text-sm text-slate-700">
        <label className="flex items-center gap-2">
          Afficher
          <select
            data-autofocus
            data-testid="pos-report-select"
            value={selectionValue(s.selection)}
            onChange={(e) => store.getState().select(selectionOf(e.target.value, Date.now()))}
            className="min-h-11 rounded-lg border border-slate-300 px-3"
          >
            <option value="open">Période en cours (X)</option>
            {s.closings.map((c) => (
              <option key={`${c.kind}:${c.number}`} value={`closing:${c.kind}:${c.number}`}>
                {c.kind === "Z"
                  ? `Z n° ${c.number} du ${formatDayTime(c.to)}`
                  : `${KIND_NAMES[c.kind]} ${periodLabel({ kind: c.kind, key: c.periodKey ?? "" })} (n° ${c.number})`}
              </option>
            ))}
            {s.legacy.map((z) => (
              <option key={`legacy:${z.number}`} value={`legacy:${z.number}`}>{`Ancien Z n° ${z.number}, journée du ${z.day.split("-").reverse().join("/")}`}</option>
            ))}
            <option value="day">Ventes d'une journée</option>
          </select>
        </label>
        {s.selection.type === "day" && (
          <input
            type="date"
            aria-label="Journée"
            data-testid="pos-report-day"
            value={s.selection.day}
            onChange={(e) => e.target.value !== "" && store.getState().select({ type: "day", day: e.target.value })}
            className="min-h-11 rounded-lg border border-slate-300 px-3"
          />
        )}
      </div>
      {s.due.map((period) => (
        <div key={`${period.kind}:${period.key}`} className="mb-3 flex items-center gap-3 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900">
          <p className="flex-1" data-testid="pos-report-due">
            {period.kind === "month" ? `Le mois de ${periodLabel(period)} est terminé : sa clôture mensuelle reste à faire.` : `L'année ${period.key} est terminée : sa clôture annuelle reste à faire.`}
          </p>
          <button type="button" data-testid="pos-report-close-period" disabled={s.busy} onClick={() => void store.getState().closePeriod(period)} className={BUTTON_SECONDARY}>
            Clôturer
          </button>
        </div>
      ))}
      {s.confirmingClose && (
        <div className="mb-3 flex items-center gap-3 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-sm text-amber-900">
          <p className="flex-1">La clôture (Z) de la période est définitive : ses chiffres ne pourront plus changer.</p>
          <button type="button" data-testid="pos-report-cancel-close" onClick={() => store.getState().cancelClose()} className={BUTTON_SECONDARY}>
            Annuler
          </button>
        </div>
      )}
      {s.notice !== null && (
        <p
          role={s.notice.tone === "error" ? "alert" : "status"}
          data-testid="pos-report-notice"
          className={`mb-3 rounded-lg border px-3 py-2 text-sm break-words ${
            s.notice.tone === "error" ? "border-red-200 bg-red-50 text-red-800" : "border-emerald-200 bg-emerald-50 text-emerald-900"
          }`}
        >
          {s.notice.text}
        </p>
      )}
      {view !== null && (
        <div data-testid="pos-report" className="text-sm">
          <h3 data-testid="pos-report-heading" className="font-semibold text-slate-900">{view.heading}</h3>
          {view.subtitles.map((line) => (
            <p key={line} data-testid="pos-report-subtitle" className="text-xs break-words text-slate-600">{line}</p>
          ))}
          {view.sections.map((section, i) => (
            <section key={i} className="mt-2 border-t border-slate-100 pt-2">
              {section.title !== null && <h4 className="font-medium text-slate-900">{section.title}</h4>}
              <dl>
                {section.rows.map((row, j) => (
                  <div key={j} className="flex gap-3">
                    <dt className="min-w-0 flex-1 whitespace-pre-wrap break-words text-slate-600">{row.label}</dt>
                    <dd data-testid="pos-report-value" className="shrink-0 text-right tabular-nums">{valueText(row.value, money)}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      )}
      <div className="mt-4 flex flex-wrap items-center gap-2 border-t border-slate-100 pt-3 text-sm">
        <button type="button" data-testid="pos-report-verify" disabled={s.busy} onClick={() => void store.getState().verifyJournal()} className={BUTTON_SECONDARY}>
          <ShieldCheck aria-hidden className="size-4" />
          Vérifier le journal
        </button>
        <select
          aria-label="Période de l'archive"
          data-testid="pos-report-archive-period"
          value={archive}
          onChange={(e) => setArchive(Number(e.target.value))}
          className="min-h-11 rounded-lg border border-slate-300 px-3"
        >
          {archives.map((a, i) => (
            <option key={a.label} value={i}>{`${a.label} (${formatDate(a.from)} – ${formatDate(a.to - 1)})`}</option>
          ))}
        </select>
        <button
          type="button"
          data-testid="pos-report-export"
          disabled={s.busy}
          onClick={() => {
            const chosen = archives[archive] ?? archives[0];
            if (chosen) void store.getState().exportArchive(chosen.from, chosen.to);
          }}
          className={BUTTON_SECONDARY}
        >
          <Archive aria-hidden className="size-4" />
          Exporter l'archive
        </button>
      </div>
    </Modal>
  );
}
