// How the application builds its one sync engine for a signed-in company.
import { getAccessToken } from "../auth/operations";
import { API_URL } from "../lib/config";
import { syncDeviceId } from "./deviceId";
import { SyncEngine } from "./engine";
import { entityHandlerRegistry } from "./handlers";
import { localReset } from "./localReset";
import { onlineStore } from "./online";
import { SyncStore, type CompanyIdGetter } from "./store";
import { SyncTransport, syncBaseUrl } from "./transport";
import { runAfterSyncTasks } from "./afterSync";

export interface SyncEngineSetup {
  /** The company signed in when the engine is created; its data replaces another company's. */
  companyId: string | null;
  /** Read afresh at each use: cursors and the X-Company header follow the signed-in company. */
  getCompanyId: CompanyIdGetter;
  apiUrl?: string;
  getToken?: () => Promise<string | null>;
  address?: string;
}

/**
 * Wipes another company's synced rows first, then opens the store (with its self-healing steps)
 * and wires transport and engine. The engine is returned unstarted.
 */
export async function createSyncEngine(setup: SyncEngineSetup): Promise<SyncEngine> {
  if (setup.companyId) await localReset(setup.companyId, setup.address);
  const store = await SyncStore.open(setup.getCompanyId, setup.address);
  const transport = new SyncTransport({
    baseUrl: syncBaseUrl(setup.apiUrl ?? API_URL),
    getToken: setup.getToken ?? getAccessToken,
    getCompanyId: setup.getCompanyId,
    deviceId: syncDeviceId(),
  });
  return new SyncEngine({
    transport,
    store,
    entities: entityHandlerRegistry.entities,
    isOnline: () => onlineStore.getState().online,
    afterSync: runAfterSyncTasks,
  });
}
