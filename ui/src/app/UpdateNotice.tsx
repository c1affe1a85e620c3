import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import {
  bridgeUpdaterHost,
  installAvailableUpdateOnce,
  updateNoticeLine,
  UPDATE_NOTICE_RESTART,
  UPDATE_NOTICE_TITLE,
  type UpdaterHost,
} from "../updater";

const defaultHost = bridgeUpdaterHost(invoke);

/**
 * Offers a restart once a newer version has been installed in the background. Shown over every
 * screen; it has no way to close other than the restart.
 */
export function UpdateNotice({ host = defaultHost }: { host?: UpdaterHost }) {
  const [installed, setInstalled] = useState<string | null>(null);

  useEffect(() => {
    let mounted = true;
    void installAvailableUpdateOnce(host).then((version) => {
      if (mounted) setInstalled(version);
    });
    return () => {
      mounted = false;
    };
  }, [host]);

  if (!installed) return null;
  return (
    <div
      role="status"
      data-testid="update-notice"
      className="fixed bottom-4 right-4 z-[1000] w-72 rounded-lg border border-slate-200 bg-white p-4 text-slate-800 shadow-lg"
    >
      <p className="text-sm font-semibold">{UPDATE_NOTICE_TITLE}</p>
      <p className="mt-1 text-sm text-slate-600">{updateNoticeLine(installed)}</p>
      <button
        type="button"
        data-testid="update-restart"
        className="mt-3 rounded-md bg-primary-500 px-3 py-1.5 text-xs font-semibold text-slate-900 hover:bg-primary-600"
        // A failed restart leaves the notice: the installed version runs at the next start anyway.
        onClick={() => void host.restart().catch(() => {})}
      >
        {UPDATE_NOTICE_RESTART}
      </button>
    </div>
  );
}
