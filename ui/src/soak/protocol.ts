// What the soak's conductor and its till processes say to each other over the IPC channel.
import type { HostErrorCode } from "../bridge/errors";

export interface TillConfig {
  index: number;
  /** The host router this till's UI talks to. */
  hostUrl: string;
  hostToken: string;
  simUrl: string;
  accessToken: string;
  companyId: string;
  userId: string;
  shopId: string;
  seed: number;
  /** Sales this till rings up over the day. */
  sales: number;
  journal: string;
  /** The webview's local storage, kept in a file as the webview keeps it on disk. */
  storageFile: string;
  syncIntervalMs: number;
  syncTimeoutMs: number;
}

export type TillMessage =
  | { type: "ready"; deviceCode: string; counter: number; storedSales: number }
  /** ms: "Terminer" to the confirmation; storeMs: the counter and the sale's transaction alone (-1: unknown). */
  | { type: "stored"; reference: string; ms: number; storeMs: number }
  /** code: the host failure's, null for a refusal of the till's own. */
  | { type: "refused"; code: HostErrorCode | null; message: string }
  | { type: "push" }
  | { type: "pending"; count: number }
  | { type: "sold" }
  | { type: "drained"; pending: number }
  | { type: "failed"; error: string };

export type ConductorMessage =
  /** Stop at the next push, once it is at the platform, and say so: the conductor kills the till then. */
  | { type: "stopAtPush" }
  /** Faults are over: sync until nothing is pending. */
  | { type: "drain" }
  | { type: "quit" };
