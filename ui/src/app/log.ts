import type { LogLevel } from "../bridge";
import { sendToHostLog } from "../lib/hostLog";

/**
 * One stack frame as "function@file:line:column". Reads both engine formats: the webview's
 * ("fn@url:1:2", or "url:1:2" with no name) and Node's ("    at fn (url:1:2)"), for the tests.
 */
export function frameLocation(frame: string): string | undefined {
  const line = frame.trim();
  const v8 = /^at (?:(.+?) \()?(.+?):(\d+):(\d+)\)?$/.exec(line);
  if (v8) return `${v8[1] || "<anonymous>"}@${v8[2]}:${v8[3]}:${v8[4]}`;
  const jsc = /^(?:(.*?)@)?(.+?):(\d+):(\d+)$/.exec(line);
  if (jsc) return `${jsc[1] || "<anonymous>"}@${jsc[2]}:${jsc[3]}:${jsc[4]}`;
  return undefined;
}

/** The index-th frame of a stack text, skipping the "Error" header that some engines print. */
export function stackLocation(stack: string | undefined, index: number): string | undefined {
  const frames = (stack ?? "").split("\n").filter((l) => l.trim() !== "" && !/^\w*Error\b/.test(l));
  const frame = frames[index];
  return frame === undefined ? undefined : frameLocation(frame);
}

// Frames: 0 send, 1 error/info, 2 their caller.
function send(level: LogLevel, message: string): Promise<void> {
  return sendToHostLog(level, message, stackLocation(new Error().stack, 2));
}

/** Sends an error record to the host log; never rejects. */
export function error(message: string): Promise<void> {
  return send(5, message);
}

/** Sends an info record to the host log; never rejects. */
export function info(message: string): Promise<void> {
  return send(3, message);
}
