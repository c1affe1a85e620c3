import { X } from "lucide-react";
import { createContext, useContext, useEffect, useId, useRef, type ReactNode, type RefObject } from "react";

export interface ModalProps {
  title: string;
  /** Shown under the title. */
  description?: ReactNode;
  onClose(): void;
  /** While true, Escape and the close button do nothing (a write is in flight). */
  locked?: boolean;
  footer?: ReactNode;
  /** Tailwind max-width class of the panel. */
  widthClass?: string;
  testId?: string;
  children?: ReactNode;
}

/**
 * Where the focus goes when a dialog closes and the control that opened it is gone (a drawer that
 * closed with it, a dialog opened with the focus nowhere): a screen gives the place that hears its
 * next keystroke.
 */
export const DialogFocusHome = createContext<RefObject<HTMLElement | null> | null>(null);

// Open dialogs, innermost last: only the innermost one answers Escape, wherever the focus is.
const openDialogs: object[] = [];

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * A real modal dialog: labelled by its title, focus kept inside, Escape closes, and the focus goes
 * back to the control that opened it, else to the screen's `DialogFocusHome`.
 * Main thread (React) only.
 */
export function Modal({ title, description, onClose, locked, footer, widthClass = "max-w-lg", testId, children }: ModalProps) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const lockedRef = useRef(locked);
  lockedRef.current = locked;
  const home = useContext(DialogFocusHome);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const node = panel.current;
    if (node && !node.contains(document.activeElement)) {
      const first = node.querySelector<HTMLElement>("[data-autofocus]") ?? node.querySelector<HTMLElement>(FOCUSABLE);
      (first ?? node).focus();
    }
    const self = {};
    openDialogs.push(self);
    const onEscape = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || openDialogs.at(-1) !== self || event.defaultPrevented) return;
      event.preventDefault();
      if (!lockedRef.current) close.current();
    };
    document.addEventListener("keydown", onEscape);
    return () => {
      document.removeEventListener("keydown", onEscape);
      openDialogs.splice(openDialogs.indexOf(self), 1);
      const back = previous && previous !== document.body && document.contains(previous) ? previous : null;
      const target = back ?? home?.current;
      if (target && document.contains(target)) target.focus();
    };
    // A screen gives the same home for its whole life.
  }, []);

  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab" || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    const first = items[0];
    const last = items.at(-1);
    if (!first || !last) return;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40 p-4" onMouseDown={(e) => {
      if (e.target === e.currentTarget && !lockedRef.current) close.current();
    }}>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        data-testid={testId}
        onKeyDown={onKeyDown}
        className={`flex max-h-[90vh] w-full ${widthClass} flex-col rounded-xl bg-white shadow-xl outline-none`}
      >
        <div className="flex items-start gap-3 border-b border-slate-200 px-5 py-4">
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-lg font-semibold text-slate-900">
              {title}
            </h2>
            {description !== undefined && <div className="mt-1 text-sm text-slate-600">{description}</div>}
          </div>
          <button
            type="button"
            aria-label="Fermer"
            disabled={locked}
            onClick={() => close.current()}
            className="flex size-11 shrink-0 items-center justify-center rounded-md text-slate-500 hover:bg-slate-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
          >
            <X aria-hidden className="size-5" />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-auto px-5 py-4">{children}</div>
        {footer !== undefined && <div className="flex justify-end gap-2 border-t border-slate-200 px-5 py-3">{footer}</div>}
      </div>
    </div>
  );
}

/** Button looks shared by the point-of-sale dialogs and panels; every target at least 44 px high. */
export const BUTTON_PRIMARY =
  "inline-flex min-h-11 items-center justify-center gap-2 rounded-lg bg-primary-500 px-4 font-semibold text-slate-900 hover:bg-primary-400 disabled:cursor-not-allowed disabled:bg-slate-200 disabled:text-slate-400 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700 focus-visible:ring-offset-2";
export const BUTTON_SECONDARY =
  "inline-flex min-h-11 items-center justify-center gap-2 rounded-lg border border-slate-300 bg-white px-4 font-medium text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:text-slate-300 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700 focus-visible:ring-offset-2";
/** A square icon button of the point-of-sale header, 44 px like every target. */
export const HEADER_ICON_BUTTON =
  "flex size-11 shrink-0 items-center justify-center rounded-md text-slate-600 hover:bg-slate-100 disabled:cursor-not-allowed disabled:text-slate-300 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700";
