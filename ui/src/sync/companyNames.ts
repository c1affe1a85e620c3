// The names of the companies that signed in on this device, so that what one of them left
// unsent can be named while another is signed in (its synced rows are wiped by then).
import { webStorage } from "../lib/storage";

export const COMPANY_NAMES_KEY = "vorena.sync.companyNames";

type NameStorage = Pick<Storage, "getItem" | "setItem">;

function read(storage: NameStorage | undefined): Record<string, string> {
  try {
    const value: unknown = JSON.parse(storage?.getItem(COMPANY_NAMES_KEY) ?? "{}");
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    return Object.fromEntries(Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === "string"));
  } catch {
    return {};
  }
}

/** Keeps the company's name; an unwritable storage only loses the name. */
export function rememberCompanyName(id: string, name: string | null | undefined, storage: NameStorage | undefined = webStorage()): void {
  const trimmed = (name ?? "").trim();
  if (trimmed === "") return;
  const names = read(storage);
  if (names[id] === trimmed) return;
  try {
    storage?.setItem(COMPANY_NAMES_KEY, JSON.stringify({ ...names, [id]: trimmed }));
  } catch {
    // Named by its id instead.
  }
}

/** The company's remembered name, else its id. */
export function companyName(id: string, storage: NameStorage | undefined = webStorage()): string {
  return read(storage)[id] ?? id;
}
