// The fields the cash open and close dialogs share.
import { useEffect, useRef, type ReactNode } from "react";
import { SELECT_ON_FOCUS } from "../../frame/selectOnFocus";
import { DENOMINATIONS_FAILED_TEXT, denominationLabel, type Counts, type Denomination } from "../cash/cash";
import type { FirstField } from "../cash/dialogs";

// Borders and the focus ring stand out at least 3:1 from white; the brand orange itself does not.
const FIELD_LOOK = "rounded-md border border-slate-500 px-3 text-slate-900 outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700";
export const FIELD = `h-11 w-full ${FIELD_LOOK}`;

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
            className={`h-11 w-28 text-right tabular-nums ${FIELD_LOOK}`}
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

/**
 * Moves the focus to the dialog's `field` once it is there (the denominations arrive after the
 * dialog opened on its first control), unless the cashier already pressed a key or pointed in the
 * dialog. Returns the ref of an element inside the dialog.
 */
export function useFirstFocus(field: FirstField | null) {
  const anchor = useRef<HTMLDivElement>(null);
  const acted = useRef(false);
  const placed = useRef(false);

  useEffect(() => {
    const dialog = anchor.current?.closest<HTMLElement>('[role="dialog"]');
    if (!dialog) return;
    const act = () => {
      acted.current = true;
    };
    dialog.addEventListener("keydown", act);
    dialog.addEventListener("pointerdown", act);
    return () => {
      dialog.removeEventListener("keydown", act);
      dialog.removeEventListener("pointerdown", act);
    };
  }, []);

  useEffect(() => {
    if (field === null || placed.current) return;
    placed.current = true;
    if (acted.current) return;
    const chosen = field === "pos-cash-account" ? '[aria-pressed="true"]' : "";
    anchor.current?.closest('[role="dialog"]')?.querySelector<HTMLElement>(`[data-testid="${field}"]${chosen}`)?.focus();
  }, [field]);

  return anchor;
}

/**
 * The dialog's footer while counting: the running figures (`summary`) stay in view above the
 * buttons however long the list of denominations scrolls.
 */
export function CountFooter({ summary, children }: { summary?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex w-full flex-wrap items-center justify-end gap-x-4 gap-y-2">
      {summary !== undefined && (
        <div data-testid="pos-cash-summary" aria-live="polite" className="mr-auto min-w-0 space-y-0.5">
          {summary}
        </div>
      )}
      <div className="flex shrink-0 gap-2">{children}</div>
    </div>
  );
}
