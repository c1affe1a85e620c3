/**
 * The silent update flow: once per page load, ask the host's updater for a newer version,
 * download and install it, and report the installed version so that the notice can offer a
 * restart. Nothing is asked, nothing is shown on the way, every failure ends the flow quietly.
 * Two outcomes are not failures and are told: an install the system's package manager owns (the
 * update comes from it, nothing is downloaded), and an administrator's prompt that was not
 * accepted (nothing changed, the update is offered again at the next start).
 */

/** What the updater's "check" answers when a newer version exists. */
export interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
  /** The system's package manager owns this install and brings its updates. */
  packageManager?: boolean;
}

/** What the notice tells about the update of this page load. */
export interface UpdateOutcome {
  version: string;
  kind: "installed" | "declined" | "packageManager";
}

export interface UpdaterHost {
  check(): Promise<UpdateDescription | null>;
  /** "declined" when the administrator's consent was not given; anything else means installed. */
  downloadAndInstall(rid: number): Promise<"installed" | "declined" | void>;
  restart(): Promise<void>;
}

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

/** The host's updater and process plugins reached through the command bridge. */
export function bridgeUpdaterHost(invoke: Invoke): UpdaterHost {
  return {
    check: () => invoke<UpdateDescription | null>("updater.check"),
    // No progress channel: nothing is shown while it downloads.
    downloadAndInstall: async (rid) => {
      const answer = await invoke<{ declined?: boolean } | null>("updater.download_and_install", { rid });
      return answer?.declined === true ? "declined" : "installed";
    },
    restart: async () => {
      await invoke<null>("process.restart");
    },
  };
}

/** What became of the offered update, or null when there is none or anything failed. Never rejects. */
export async function installAvailableUpdate(host: UpdaterHost): Promise<UpdateOutcome | null> {
  let update: UpdateDescription | null;
  try {
    update = await host.check();
  } catch {
    return null;
  }
  if (!update || typeof update.rid !== "number" || typeof update.version !== "string") return null;
  if (update.packageManager === true) return { version: update.version, kind: "packageManager" };
  let installed: Awaited<ReturnType<UpdaterHost["downloadAndInstall"]>>;
  try {
    installed = await host.downloadAndInstall(update.rid);
  } catch {
    return null;
  }
  return { version: update.version, kind: installed === "declined" ? "declined" : "installed" };
}

let thisLoad: Promise<UpdateOutcome | null> | null = null;

/** installAvailableUpdate, run by the first caller of this page load; later callers share its outcome. */
export function installAvailableUpdateOnce(host: UpdaterHost): Promise<UpdateOutcome | null> {
  thisLoad ??= installAvailableUpdate(host);
  return thisLoad;
}

/** The notice's texts. */
export const UPDATE_NOTICE_TITLE = "Mise à jour prête";
export const UPDATE_NOTICE_RESTART = "Redémarrer";
export const updateNoticeLine = (version: string) => `La version ${version} vient d'être installée.`;
export const UPDATE_DECLINED_TITLE = "Mise à jour non installée";
export const updateDeclinedLine = (version: string) =>
  `La version ${version} n'a pas été installée : les droits d'administrateur n'ont pas été accordés. ` +
  "Rien n'a été modifié ; elle vous sera proposée au prochain démarrage.";
export const UPDATE_PACKAGED_TITLE = "Mise à jour disponible";
export const updatePackagedLine = (version: string) =>
  `La version ${version} est disponible : installez-la avec le gestionnaire de paquets de votre système.`;
export const UPDATE_NOTICE_CLOSE = "Fermer";

/** Tests only: the next call starts a new flow, as a new page load would. */
export function forgetUpdateFlowForTests() {
  thisLoad = null;
}
