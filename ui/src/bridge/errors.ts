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
