/**
 * The silent update flow: once per page load, ask the host's updater for a newer version,
 * download and install it, and report the installed version so that the notice can offer a
 * restart. Nothing is asked, nothing is shown on the way, every failure ends the flow quietly.
 */

/** What the updater's "check" answers when a newer version exists. */
export interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export interface UpdaterHost {
  check(): Promise<UpdateDescription | null>;
  downloadAndInstall(rid: number): Promise<void>;
  restart(): Promise<void>;
}

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

/** The host's updater and process plugins reached through the command bridge. */
export function bridgeUpdaterHost(invoke: Invoke): UpdaterHost {
  return {
    check: () => invoke<UpdateDescription | null>("updater.check"),
    // No progress channel: nothing is shown while it downloads.
    downloadAndInstall: async (rid) => {
      await invoke<null>("updater.download_and_install", { rid });
    },
    restart: async () => {
      await invoke<null>("process.restart");
    },
  };
}

/** The version now installed, or null when there is none or anything failed. Never rejects. */
export async function installAvailableUpdate(host: UpdaterHost): Promise<string | null> {
  let update: UpdateDescription | null;
  try {
    update = await host.check();
  } catch {
    return null;
  }
  if (!update || typeof update.rid !== "number" || typeof update.version !== "string") return null;
  try {
    await host.downloadAndInstall(update.rid);
  } catch {
    return null;
  }
  return update.version;
}

let thisLoad: Promise<string | null> | null = null;

/** installAvailableUpdate, run by the first caller of this page load; later callers share its outcome. */
export function installAvailableUpdateOnce(host: UpdaterHost): Promise<string | null> {
  thisLoad ??= installAvailableUpdate(host);
  return thisLoad;
}

/** The notice's texts. */
export const UPDATE_NOTICE_TITLE = "Mise à jour prête";
export const UPDATE_NOTICE_RESTART = "Redémarrer";
export const updateNoticeLine = (version: string) => `La version ${version} vient d'être installée.`;

/** Tests only: the next call starts a new flow, as a new page load would. */
export function forgetUpdateFlowForTests() {
  thisLoad = null;
}
