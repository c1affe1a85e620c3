import { ShieldAlert } from "lucide-react";
import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { authStore } from "../auth/store";
import { posDeviceCode } from "../pos/ids";
import { journalHealth, type JournalHealth } from "../pos/journal/journalHealth";
import { useJournalHealth } from "../pos/journal/useJournalHealth";
import { useDatabasePreparation } from "../providers/DatabaseProvider";

/**
 * Checks this till's journal once the database is loaded and the company known, and while the
 * chain does not hold, says from which record, over every screen. It has no close button: it goes
 * when a later check holds.
 */
export function JournalAlert({ health = journalHealth, deviceCode = posDeviceCode }: { health?: JournalHealth; deviceCode?: () => string }) {
  const preparation = useDatabasePreparation();
  const companyId = useStore(authStore, (s) => (s.user?.company?.id ?? null) || null);
  const state = useJournalHealth(health);
  // The till's code does not change while the page lives: a new function is no reason to check again.
  const code = useRef(deviceCode);

  useEffect(() => {
    if (!preparation || !companyId) return;
    void preparation.then((db) => {
      if (db) void health.watch({ db, companyId, deviceCode: code.current() });
    });
  }, [preparation, companyId, health]);

  if (state.status !== "altered") return null;
  return (
    <div
      role="alert"
      data-testid="journal-alert"
      className="fixed left-1/2 top-4 z-[1000] flex w-[32rem] max-w-[calc(100vw-2rem)] -translate-x-1/2 items-start gap-2 rounded-lg border border-red-300 bg-red-50 p-4 text-red-900 shadow-lg"
    >
      <ShieldAlert aria-hidden className="mt-0.5 size-5 shrink-0" />
      <p data-testid="journal-alert-text" className="min-w-0 flex-1 text-sm font-semibold">
        {state.message}
      </p>
    </div>
  );
}
