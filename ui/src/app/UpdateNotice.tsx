import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import {
  bridgeUpdaterHost,
  installAvailableUpdateOnce,
  updateDeclinedLine,
  updateNoticeLine,
  updatePackagedLine,
  UPDATE_DECLINED_TITLE,
  UPDATE_NOTICE_CLOSE,
  UPDATE_NOTICE_RESTART,
  UPDATE_NOTICE_TITLE,
  UPDATE_PACKAGED_TITLE,
  type UpdateOutcome,
  type UpdaterHost,
} from "../updater";

const defaultHost = bridgeUpdaterHost(invoke);

const TEXTS = {
  installed: [UPDATE_NOTICE_TITLE, updateNoticeLine],
  declined: [UPDATE_DECLINED_TITLE, updateDeclinedLine],
  packageManager: [UPDATE_PACKAGED_TITLE, updatePackagedLine],
} as const;

/**
 * Offers a restart once a newer version has been installed in the background; it has no way to
 * close other than the restart. Also tells, with a way to close it, that an update was not
 * installed because the administrator's prompt was not accepted, or that the package manager
 * brings it. Shown over every screen.
 */
export function UpdateNotice({ host = defaultHost }: { host?: UpdaterHost }) {
  const [outcome, setOutcome] = useState<UpdateOutcome | null>(null);
  const [closed, setClosed] = useState(false);

  useEffect(() => {
    let mounted = true;
    void installAvailableUpdateOnce(host).then((result) => {
      if (mounted) setOutcome(result);
    });
    return () => {
      mounted = false;
    };
  }, [host]);

  if (!outcome || closed) return null;
  const [title, line] = TEXTS[outcome.kind];
  return (
    <div
      role="status"
      data-testid="update-notice"
      data-kind={outcome.kind}
      className="fixed bottom-4 right-4 z-[1000] w-72 rounded-lg border border-slate-200 bg-white p-4 text-slate-800 shadow-lg"
    >
      <p className="text-sm font-semibold">{title}</p>
      <p className="mt-1 text-sm text-slate-600">{line(outcome.version)}</p>
      {outcome.kind === "installed" ? (
        <button
          type="button"
          data-testid="update-restart"
          className="mt-3 min-h-11 rounded-md bg-primary-500 px-4 text-sm font-semibold text-slate-900 hover:bg-primary-400"
          // A failed restart leaves the notice: the installed version runs at the next start anyway.
          onClick={() => void host.restart().catch(() => {})}
        >
          {UPDATE_NOTICE_RESTART}
        </button>
      ) : (
        <button
          type="button"
          data-testid="update-close"
          className="mt-3 min-h-11 rounded-md border border-slate-300 px-4 text-sm font-semibold text-slate-700 hover:bg-slate-50"
          onClick={() => setClosed(true)}
        >
          {UPDATE_NOTICE_CLOSE}
        </button>
      )}
    </div>
  );
}
