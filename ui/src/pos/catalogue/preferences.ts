// The point-of-sale screen's display choices, kept in the webview's storage. Storage may be
// missing, disabled or full: reads then give the defaults and writes are dropped.
import { readStored, webStorage, writeStored, type ReadStore, type WriteStore } from "../../lib/storage";

export const VIEW_MODE_KEY = "pos-view-mode";
export const PRODUCTS_ONLY_KEY = "pos-products-only";


export type ViewMode = "compact" | "large";

export function readViewMode(storage: ReadStore | undefined = webStorage()): ViewMode {
  return readStored(VIEW_MODE_KEY, storage) === "large" ? "large" : "compact";
}

export function writeViewMode(mode: ViewMode, storage: WriteStore | undefined = webStorage()): void {
  writeStored(VIEW_MODE_KEY, mode, storage);
}

/** True (the products view) unless "false" was stored. */
export function readProductsOnly(storage: ReadStore | undefined = webStorage()): boolean {
  return readStored(PRODUCTS_ONLY_KEY, storage) !== "false";
}

export function writeProductsOnly(productsOnly: boolean, storage: WriteStore | undefined = webStorage()): void {
  writeStored(PRODUCTS_ONLY_KEY, productsOnly ? "true" : "false", storage);
}
