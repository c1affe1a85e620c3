import { errorText } from "./errors";
import { activeTransport } from "./transport";

export const NO_TRANSPORT_TEXT = "Pont de commandes indisponible";

/**
 * Calls a host command. Rejects with a plain string (never an Error), so that callers can
 * show the host's French text unchanged.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const transport = activeTransport();
  if (!transport) return Promise.reject(NO_TRANSPORT_TEXT);
  try {
    return (await transport.invoke(cmd, args)) as T;
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}
