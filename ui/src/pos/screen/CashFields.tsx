// The fields the cash open and close dialogs share.
import type { ReactNode } from "react";
import { SELECT_ON_FOCUS } from "../../frame/selectOnFocus";
import { DENOMINATIONS_FAILED_TEXT, denominationLabel, type Counts, type Denomination } from "../cash/cash";

export const FIELD = "h-11 w-full rounded-md border border-slate-300 px-3 text-slate-900 outline-none focus:border-primary-500";

/** The optional free text sent with an opening or a closing. */
export function NotesField({ value, onChange, maxLength, rows }: { value: string; onChange(text: string): void; maxLength: number; rows: number }) {
  return (
    <label className="block text-sm text-slate-700">
      Remarques (optionnel)
      <textarea value={value} maxLength={maxLength} onChange={(e) => onChange(e.target.value)} rows={rows} className={`${FIELD} mt-1 h-auto py-2`} />
    </label>
  );
}

/** The drawer counted note by note: a quantity per denomination, under `title`; `children` follow the fields. */
export function DenominationCounter({ title, denominations, currencyName, counts, onChange, children }: {
  title: string;
  denominations: readonly Denomination[];
  currencyName: string;
  counts: Counts;
  onChange(counts: Counts): void;
  children?: ReactNode;
}) {
  return (
    <div className="space-y-2">
      <p className="text-sm font-medium text-slate-800">{title}</p>
      {denominations.map((d) => (
        <label key={d.id} className="flex items-center justify-between gap-3 text-sm text-slate-700">
          <span className="tabular-nums">{denominationLabel(d, currencyName)}</span>
          <input
            {...SELECT_ON_FOCUS}
            type="number"
            inputMode="numeric"
            min={0}
            step={1}
            value={counts[d.id] ?? ""}
            onChange={(e) => onChange({ ...counts, [d.id]: e.target.value })}
            data-testid="pos-cash-count"
            data-denomination={d.id}
            className="h-11 w-28 rounded-md border border-slate-300 px-3 text-right tabular-nums text-slate-900 outline-none focus:border-primary-500"
          />
        </label>
      ))}
      {children}
    </div>
  );
}

/** The denominations could not be had: why, and what the dialog does instead (`then`). */
export function DenominationsFailed({ failure, then }: { failure: string; then: string }) {
  return (
    <p role="status" data-testid="pos-cash-denominations-failed" className="text-sm text-amber-800">
      {DENOMINATIONS_FAILED_TEXT} {failure} {then}
    </p>
  );
}
