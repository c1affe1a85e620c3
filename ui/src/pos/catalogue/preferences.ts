// The point-of-sale screen's display choices, kept in the webview's storage. Storage may be
// missing, disabled or full: reads then give the defaults and writes are dropped.

export const VIEW_MODE_KEY = "pos-view-mode";
export const PRODUCTS_ONLY_KEY = "pos-products-only";

export type ViewMode = "compact" | "large";

type ReadStore = Pick<Storage, "getItem">;
type WriteStore = Pick<Storage, "setItem">;

function webStorage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined; // the access itself throws when storage is disabled
  }
}

function read(key: string, storage: ReadStore | undefined): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string, storage: WriteStore | undefined): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // The choice still holds for this session.
  }
}

export function readViewMode(storage: ReadStore | undefined = webStorage()): ViewMode {
  return read(VIEW_MODE_KEY, storage) === "large" ? "large" : "compact";
}

export function writeViewMode(mode: ViewMode, storage: WriteStore | undefined = webStorage()): void {
  write(VIEW_MODE_KEY, mode, storage);
}

/** True (the products view) unless "false" was stored. */
export function readProductsOnly(storage: ReadStore | undefined = webStorage()): boolean {
  return read(PRODUCTS_ONLY_KEY, storage) !== "false";
}

export function writeProductsOnly(productsOnly: boolean, storage: WriteStore | undefined = webStorage()): void {
  write(PRODUCTS_ONLY_KEY, productsOnly ? "true" : "false", storage);
}
