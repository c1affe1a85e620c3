import { errorText, HostError, hostError } from "./errors";
import type { Transport } from "./transport";

export const UNREACHABLE_PREFIX = "Pont de commandes injoignable: ";
export const BAD_REPLY_PREFIX = "Réponse invalide du pont de commandes: ";

/**
 * Speaks to the host's command router over HTTP (the test harness server): POST
 * {cmd, args} to /invoke, answered with 200 and {ok: value} or {err: {code, message}}. Rejects
 * with a HostError: the host's, or "unavailable" when the router cannot be reached, "failed" for
 * an answer that is none.
 */
export function createHttpTransport(baseUrl: string, token: string): Transport {
  const url = baseUrl.replace(/\/+$/, "") + "/invoke";
  return {
    async invoke(cmd, args) {
      let response: Response;
      try {
        response = await fetch(url, {
          method: "POST",
          headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
          body: JSON.stringify({ cmd, args }),
        });
      } catch (e) {
        // fetch hides the socket error (ECONNREFUSED, …) in its cause.
        const cause = e instanceof Error && e.cause !== undefined ? e.cause : e;
        throw new HostError("unavailable", UNREACHABLE_PREFIX + errorText(cause));
      }
      const text = await response.text().catch(() => "");
      if (response.status !== 200) {
        throw new HostError("unavailable", UNREACHABLE_PREFIX + `HTTP ${response.status}`);
      }
      let reply: unknown;
      try {
        reply = JSON.parse(text);
      } catch {
        throw new HostError("failed", BAD_REPLY_PREFIX + text.slice(0, 200));
      }
      if (reply !== null && typeof reply === "object" && !Array.isArray(reply)) {
        if ("ok" in reply) return reply.ok;
        if ("err" in reply) throw hostError(reply.err);
      }
      throw new HostError("failed", BAD_REPLY_PREFIX + text.slice(0, 200));
    },
  };
}
