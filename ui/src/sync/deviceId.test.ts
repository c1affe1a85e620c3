import { describe, expect, it } from "vitest";
import { DEVICE_ID_KEY, syncDeviceId } from "./deviceId";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// The webview's local storage is a platform seam: a map stands in for it.
function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

describe("syncDeviceId", () => {
  it("makes a random UUID on first use, stores it under its key and reuses it", () => {
    const storage = memoryStorage();
    const id = syncDeviceId(storage);
    expect(id).toMatch(UUID);
    expect(storage.items.get(DEVICE_ID_KEY)).toBe(id);
    expect(syncDeviceId(storage)).toBe(id);
    expect(syncDeviceId(memoryStorage())).not.toBe(id);
  });

  it("keeps an id stored by an earlier start", () => {
    expect(syncDeviceId(memoryStorage({ [DEVICE_ID_KEY]: "earlier-id" }))).toBe("earlier-id");
  });

  it("without usable storage, keeps one id for the whole process", () => {
    const throwing = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("SecurityError");
      },
    };
    const id = syncDeviceId(throwing);
    expect(id).toMatch(UUID);
    expect(syncDeviceId(throwing)).toBe(id);
    expect(syncDeviceId(undefined)).toBe(id);
    // A storage that fails only on write still gets the process's id, not a new one per call.
    const readOnly = { getItem: () => null, setItem: throwing.setItem };
    expect(syncDeviceId(readOnly)).toBe(id);
  });
});
