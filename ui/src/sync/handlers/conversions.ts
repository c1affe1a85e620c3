// Snapshot field → column value. Snapshots come from the network: none of these throws, and
// none returns a value the bridge would bind in an unwanted form (a number bound into a TEXT
// column reads back as "5.0", a boolean as "true"), so texts are made here.

/** A field that is neither missing nor null. */
export function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function isBlank(value: unknown): boolean {
  return !isPresent(value) || (typeof value === "string" && value.trim() === "");
}

/** Any value as text; objects and arrays as their JSON rather than "[object Object]". */
function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "object" && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      // Unserialisable (cyclic): the plain form below.
    }
  }
  return String(value);
}

/** A finite number from a number or numeric text; null for anything else ("abc", objects, blanks). */
function asNumber(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

function serialise(value: unknown): string | null {
  try {
    return JSON.stringify(value) ?? null;
  } catch {
    return null;
  }
}

/** The field as text ("" when missing, never "undefined"). */
export function toId(value: unknown): string {
  return isPresent(value) ? asText(value) : "";
}

/** The field as text, or "" when missing or null. */
export function toOwner(value: unknown): string {
  return isPresent(value) ? asText(value) : "";
}

/** Null when missing or null, else the field as text. */
export function toText(value: unknown): string | null {
  return isPresent(value) ? asText(value) : null;
}

/** Null when missing, null or "", else the field as text. */
export function toBlankText(value: unknown): string | null {
  return isPresent(value) && value !== "" ? asText(value) : null;
}

/** Null when missing, null or ""; numeric text becomes a number; a non-numeric value gives null too. */
export function toNumber(value: unknown): number | null {
  return isPresent(value) && value !== "" ? asNumber(value) : null;
}

/** Same rule as `toNumber`. */
export function toBlankNumber(value: unknown): number | null {
  return toNumber(value);
}

/** 0 when missing, null, "" or not numeric, else the number. */
export function toAmount(value: unknown): number {
  return asNumber(value) ?? 0;
}

/** 1 when truthy, else 0. */
export function toFlag(value: unknown): 0 | 1 {
  return value ? 1 : 0;
}

/**
 * JSON text when the field is an object (not null), else null. Arrays count: an empty map
 * serialised by the server as [] must not erase the mirrored document.
 */
export function toJsonObject(value: unknown): string | null {
  return typeof value === "object" && value !== null ? serialise(value) : null;
}

/** JSON text when the field is an array, else null. */
export function toJsonArray(value: unknown): string | null {
  return Array.isArray(value) ? serialise(value) : null;
}

/** JSON text of any present value, else null. */
export function toJsonText(value: unknown): string | null {
  return isPresent(value) ? serialise(value) : null;
}

/** Each element as text, empty ones (and null elements) dropped; not an array gives []. */
export function toIdList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter((v) => !isBlank(v)).map(asText);
}

/** The first field that is present and not blank, as text; null when none is. */
export function firstText(...values: unknown[]): string | null {
  const found = values.find((v) => !isBlank(v));
  return found === undefined ? null : asText(found);
}
