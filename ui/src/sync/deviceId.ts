// This device's identity towards the sync server, kept across starts in the webview's storage.

import { webStorage } from "../lib/storage";

export const DEVICE_ID_KEY = "vorena.sync.deviceId";

type IdStorage = Pick<Storage, "getItem" | "setItem">;

// Used when the storage cannot keep the id: one id for the whole process rather than one per call.
let unsavedId: string | undefined;

/** The stored device id, made with `crypto.randomUUID()` and stored on first use. */
export function syncDeviceId(storage: IdStorage | undefined = webStorage()): string {
  try {
    const stored = storage?.getItem(DEVICE_ID_KEY);
    if (stored) return stored;
  } catch {
    // Unreadable storage: fall through to the process-wide id.
  }
  const id = unsavedId ?? crypto.randomUUID();
  try {
    if (!storage) throw new Error("no storage");
    storage.setItem(DEVICE_ID_KEY, id);
  } catch {
    unsavedId = id;
  }
  return id;
}
