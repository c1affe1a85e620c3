import { ChevronLeft, ChevronRight } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";

// Part of a chip must stay visible after a scroll so the cashier keeps the thread.
const SCROLL_SHARE = 0.8;

/** A row of chips that scrolls sideways; a cut end fades and gets a button that scrolls that way. */
export function ChipRow({ label, className = "", children }: { label: string; className?: string; children: ReactNode }) {
  const row = useRef<HTMLDivElement>(null);
  const [more, setMore] = useState({ before: false, after: false });

  const measure = useCallback(() => {
    const node = row.current;
    if (!node) return;
    const before = node.scrollLeft > 1;
    const after = node.scrollLeft + node.clientWidth < node.scrollWidth - 1;
    setMore((m) => (m.before === before && m.after === after ? m : { before, after }));
  }, []);

  useLayoutEffect(() => {
    const node = row.current;
    if (!node) return;
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [measure]);
  // New chips change the width without resizing the row.
  useLayoutEffect(measure, [children, measure]);

  const scroll = (direction: 1 | -1) => {
    const node = row.current;
    if (node) node.scrollBy({ left: direction * node.clientWidth * SCROLL_SHARE, behavior: "smooth" });
  };

  return (
    <div className={`relative ${className}`}>
      <div ref={row} onScroll={measure} className="flex gap-2 overflow-x-auto pb-1" role="group" aria-label={label}>
        {children}
      </div>
      {more.before && (
        <ScrollEdge side="before" label={`${label} précédentes`} onClick={() => scroll(-1)} />
      )}
      {more.after && <ScrollEdge side="after" label={`${label} suivantes`} onClick={() => scroll(1)} />}
    </div>
  );
}

function ScrollEdge({ side, label, onClick }: { side: "before" | "after"; label: string; onClick(): void }) {
  const after = side === "after";
  const Icon = after ? ChevronRight : ChevronLeft;
  return (
    <div
      data-testid={`chips-more-${side}`}
      className={`pointer-events-none absolute inset-y-0 flex w-16 items-start pb-1 ${
        after ? "right-0 justify-end bg-linear-to-l" : "left-0 justify-start bg-linear-to-r"
      } from-slate-50 via-slate-50/90 to-transparent`}
    >
      <button
        type="button"
        tabIndex={-1}
        aria-label={label}
        title={label}
        onClick={onClick}
        className="pointer-events-auto flex size-11 items-center justify-center rounded-full border border-slate-200 bg-white text-slate-600 shadow-sm hover:bg-slate-50"
      >
        <Icon aria-hidden className="size-5" />
      </button>
    </div>
  );
}
