import { HostError, hostError } from "./errors";
import { activeTransport } from "./transport";

export const NO_TRANSPORT_TEXT = "Pont de commandes indisponible";

/**
 * Calls a host command. Rejects with a HostError: its code for callers to branch on, its message
 * the host's French text unchanged, to show as is.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const transport = activeTransport();
  if (!transport) throw new HostError("unavailable", NO_TRANSPORT_TEXT);
  try {
    return (await transport.invoke(cmd, args)) as T;
  } catch (e) {
    // The window bridge rejects with the reply's bare `{code, message}`.
    throw hostError(e);
  }
}
