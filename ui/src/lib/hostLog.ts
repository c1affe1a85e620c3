// Lines for the host's log file, from any module: the log a support person reads when the till
// went quiet. Never rejects; never given a token or secret.
import { logMessage, type LogLevel } from "../bridge/commands";

export type HostLog = (level: LogLevel, message: string) => void;

/** Sends a line; settles once the host has it, or once the console has it when the host cannot be reached. */
export function sendToHostLog(level: LogLevel, message: string, location?: string): Promise<void> {
  // Rejecting would be reported as an unhandled rejection, which is logged again, and so on.
  return logMessage(level, message, location).catch((e: unknown) => {
    console.error("[log] host log unavailable:", message, e);
  });
}

export const hostLog: HostLog = (level, message) => void sendToHostLog(level, message);
