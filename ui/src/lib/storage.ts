// The webview's local storage, where per-device choices live. It may be missing, disabled or
// full: reads then give null and writes are dropped, so a choice only lasts for the session.

export type ReadStore = Pick<Storage, "getItem">;
export type WriteStore = Pick<Storage, "setItem">;

export function webStorage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined; // the access itself throws when storage is disabled
  }
}

export function readStored(key: string, storage: ReadStore | undefined = webStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string, storage: WriteStore | undefined = webStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Kept for this session only.
  }
}
