import { useCallback, useEffect, useState } from "react";
import { useStore } from "zustand";
import { authStore } from "../auth/store";
import { errorText, getVersion, HostError, openDatabase, saveFileAs, type Database } from "../bridge";
import { formatDayTime } from "../lib/format";
import { useSync } from "../providers/SyncProvider";
import { companyName } from "../sync/companyNames";
import { syncDeviceId } from "../sync/deviceId";
import { exportUnsent, loadUnsent, retryFailed, splitByCompany, type UnsentReport } from "../sync/unsent";
import { oldestText, operationAmount, operationTitle, retriedText, waitingForCompanyText, waitingText } from "../sync/unsentView";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "./Modal";

export const UNSENT_LOAD_FAILED = "Impossible de lire les opérations en attente.";
export const UNSENT_RETRY_FAILED = "Impossible de renvoyer les opérations.";
export const UNSENT_EXPORT_FAILED = "Impossible d'exporter les opérations.";

const timeOf = (ms: number | null, none: string) => (ms === null ? none : formatDayTime(ms));

interface Notice {
  text: string;
  tone: "info" | "error";
}

/** What has not reached the platform: what waits and since when, what was refused and why. */
export function UnsentPanel({ onClose }: { onClose(): void }) {
  const { state, syncNow, refreshOutbox } = useSync();
  const [db, setDb] = useState<Database | null>(null);
  const [report, setReport] = useState<UnsentReport | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async (database: Database) => {
    try {
      setReport(await loadUnsent(database));
    } catch (e) {
      console.error("[sync] unsent operations unreadable:", errorText(e));
      setNotice({ text: UNSENT_LOAD_FAILED, tone: "error" });
    }
  }, []);

  useEffect(() => {
    let live = true;
    openDatabase().then(
      // The first read follows from the database being set (below).
      (database) => {
        if (live) setDb(database);
      },
      (e: unknown) => {
        console.error("[sync] unsent operations unreadable:", errorText(e));
        if (live) setNotice({ text: UNSENT_LOAD_FAILED, tone: "error" });
      },
    );
    return () => {
      live = false;
    };
  }, []);

  // A tick moves operations: what the panel shows follows it.
  const lastSyncAt = state?.lastSyncAt ?? null;
  const failedCount = state?.failedCount ?? 0;
  const pendingCount = state?.pendingCount ?? 0;
  useEffect(() => {
    if (db) void reload(db);
  }, [db, reload, lastSyncAt, failedCount, pendingCount]);

  const retry = async (opIds: readonly string[] | "all") => {
    if (!db) return;
    setBusy(true);
    try {
      const count = await retryFailed(db, opIds);
      setNotice({ text: retriedText(count), tone: "info" });
      await refreshOutbox();
      await reload(db);
      // The engine reports its own failures in the status.
      void syncNow();
    } catch (e) {
      console.error("[sync] retry failed:", errorText(e));
      setNotice({ text: UNSENT_RETRY_FAILED, tone: "error" });
    } finally {
      setBusy(false);
    }
  };

  const exportAll = async () => {
    if (!db) return;
    setBusy(true);
    try {
      const user = authStore.getState().user;
      const appVersion = await getVersion().catch(() => null);
      const saved = await exportUnsent(
        db,
        {
          companyId: user?.company?.id ?? null,
          companyName: user?.company?.name ?? null,
          deviceId: syncDeviceId(),
          appVersion,
          exportedAt: Date.now(),
        },
        saveFileAs,
      );
      // A cancelled dialog is the user's choice, not a failure.
      if (saved.saved) setNotice({ text: `Fichier enregistré : ${saved.path ?? ""}`, tone: "info" });
    } catch (e) {
      // The host's own text says why the file could not be written (disk full, no access…).
      console.error("[sync] export failed:", errorText(e));
      setNotice({ text: e instanceof HostError ? e.message : UNSENT_EXPORT_FAILED, tone: "error" });
    } finally {
      setBusy(false);
    }
  };

  const companyId = useStore(authStore, (s) => s.user?.company?.id ?? null);
  const { own, others } = splitByCompany(report?.pending ?? [], companyId);
  const oldest = oldestText(own[0]?.createdAt ?? null, Date.now());
  const failed = report?.failed ?? [];
  // Nothing to export before the operations are read, nor when none is left.
  const nothing = report === null || (failed.length === 0 && report.pending.length === 0);
  return (
    <Modal
      title="Envoi vers la plateforme"
      description="Ce que la plateforme n'a pas encore reçu de cette caisse."
      onClose={onClose}
      locked={busy}
      widthClass="max-w-2xl"
      testId="unsent-panel"
      footer={
        <>
          <button type="button" data-testid="unsent-export" className={BUTTON_SECONDARY} disabled={busy || !db || nothing} onClick={() => void exportAll()}>
            Exporter
          </button>
          <button type="button" data-testid="unsent-retry-all" className={BUTTON_PRIMARY} disabled={busy || failed.length === 0} onClick={() => void retry("all")}>
            Tout réessayer
          </button>
        </>
      }
    >
      {notice && (
        <p role={notice.tone === "error" ? "alert" : "status"} data-testid="unsent-notice"
          className={`mb-3 rounded-md px-3 py-2 text-sm ${notice.tone === "error" ? "bg-red-50 text-red-700" : "bg-emerald-50 text-emerald-800"}`}>
          {notice.text}
        </p>
      )}
      <section aria-labelledby="unsent-waiting" className="space-y-1 text-sm text-slate-700">
        <h3 id="unsent-waiting" className="font-semibold text-slate-900">En attente d'envoi</h3>
        <p data-testid="unsent-waiting">{report ? waitingText(own) : "Lecture…"}</p>
        {oldest && <p data-testid="unsent-oldest">{oldest}</p>}
        {others.map((group) => (
          <p key={group.companyId} data-testid="unsent-other-company" className="text-slate-500">
            {waitingForCompanyText(companyName(group.companyId))} : {waitingText(group.pending)}
          </p>
        ))}
        <p data-testid="unsent-last-sync">Dernière synchronisation réussie : {timeOf(lastSyncAt, "aucune depuis l'ouverture")}</p>
        <p data-testid="unsent-last-push">Dernier envoi réussi : {timeOf(state?.lastPushAt ?? null, "aucun depuis l'ouverture")}</p>
      </section>
      <section aria-labelledby="unsent-failed" className="mt-4">
        <h3 id="unsent-failed" className="text-sm font-semibold text-slate-900">
          Refusées par la plateforme{failed.length > 0 ? ` (${failed.length})` : ""}
        </h3>
        {failed.length === 0 ? (
          <p className="mt-1 text-sm text-slate-500">Aucune opération refusée.</p>
        ) : (
          <ul className="mt-2 space-y-2">
            {failed.map((op) => (
              <li key={op.opId} data-testid="unsent-failed-row" className="flex items-start gap-3 rounded-lg border border-red-200 bg-red-50/40 px-3 py-2">
                <div className="min-w-0 flex-1 text-sm">
                  <p className="font-medium text-slate-900">
                    {operationTitle(op)}
                    {operationAmount(op) !== "" && <span className="ml-2 text-slate-600">{operationAmount(op)}</span>}
                  </p>
                  <p className="text-xs text-slate-500">{formatDayTime(op.createdAt)}</p>
                  <p data-testid="unsent-failed-reason" className="mt-1 break-words text-red-700">{op.error ?? "Refusée sans motif."}</p>
                </div>
                <button type="button" data-testid="unsent-retry" className={BUTTON_SECONDARY} disabled={busy} onClick={() => void retry([op.opId])}>
                  Réessayer
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </Modal>
  );
}
