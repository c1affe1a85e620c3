/**
 * Carries one command call to the host: resolves with its value, rejects with its error (a
 * HostError, or the window bridge's bare `{code, message}`).
 */
export interface Transport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    /** Injected by the host into the application's top frame only. */
    readonly __VORENA_IPC__?: Transport;
  }
}

let selected: Transport | null = null;

/** Chooses the transport explicitly (tests, tools); null goes back to the host's window transport. */
export function setTransport(transport: Transport | null): void {
  selected = transport;
}

export function windowTransport(): Transport | null {
  // Looked up on each call: outside the webview (Node, a plain browser) there is no window or no bridge.
  const ipc = (globalThis as { window?: Window }).window?.__VORENA_IPC__;
  return ipc && typeof ipc.invoke === "function" ? ipc : null;
}

export function activeTransport(): Transport | null {
  return selected ?? windowTransport();
}
