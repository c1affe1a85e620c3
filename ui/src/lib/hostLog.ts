// A line for the host's log file from a module below the root: the log a support person reads
// when the till went quiet. Never rejects; never given a token or secret.
import { logMessage, type LogLevel } from "../bridge/commands";

export type HostLog = (level: LogLevel, message: string) => void;

export const hostLog: HostLog = (level, message) => {
  // A log that cannot reach the host goes to the console only: rejecting would be reported as an
  // unhandled rejection, which is logged again.
  logMessage(level, message).catch((e: unknown) => console.error("[log] host log unavailable:", message, e));
};
