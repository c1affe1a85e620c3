/** What a host failure means, for code to branch on; the text is for the user. */
export const HOST_ERROR_CODES = [
  "failed",
  "invalid_argument",
  "not_found",
  "forbidden",
  "unauthorized",
  "unavailable",
  "timeout",
  "interrupted",
  "storage_full",
  "busy",
] as const;

export type HostErrorCode = (typeof HOST_ERROR_CODES)[number];

const KNOWN_CODES: ReadonlySet<string> = new Set(HOST_ERROR_CODES);

/**
 * A host command's failure: its code, and the French text shown to the user unchanged (also what
 * the error reads as in a template or a log line).
 */
export class HostError extends Error {
  override readonly name = "HostError";

  constructor(
    readonly code: HostErrorCode,
    message: string,
  ) {
    super(message);
  }

  override toString(): string {
    return this.message;
  }
}

/**
 * The HostError a caught value stands for: a reply's `{code, message}` as it is (an unknown code
 * counts as "failed"), anything else as a failure with its text.
 */
export function hostError(e: unknown): HostError {
  if (e instanceof HostError) return e;
  if (e !== null && typeof e === "object" && !(e instanceof Error)) {
    const { code, message } = e as { code?: unknown; message?: unknown };
    if (typeof message === "string") {
      return new HostError(typeof code === "string" && KNOWN_CODES.has(code) ? (code as HostErrorCode) : "failed", message);
    }
  }
  return new HostError("failed", errorText(e));
}

/** The text to show for a caught value: an Error's message, a text as is. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === "object") {
    try {
      return JSON.stringify(e);
    } catch {
      // Cyclic or otherwise unserialisable: fall through.
    }
  }
  return String(e);
}
