// For tests that run against the real host command router started by bridge-server.ts.
import { inject } from "vitest";
import { createHttpTransport, setTransport, type Transport } from "../bridge";

export function hostServer(): { url: string; token: string } {
  const info = inject("bridgeServer");
  if ("error" in info) throw new Error(info.error);
  return info;
}

/** Routes `invoke` to the real host router; throws the setup's reason when it is not running. */
export function useHostTransport(): Transport {
  const { url, token } = hostServer();
  const transport = createHttpTransport(url, token);
  setTransport(transport);
  return transport;
}
