// Receipt printers for the end-to-end tests: a capture printer on a local TCP port that keeps
// each connection's bytes, and a private CUPS scheduler whose raw queue sends to it.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const CUPS_SCRIPT = new URL("../../support/private-cups.sh", import.meta.url).pathname;

export async function startCapturePrinter() {
  const ready = [];
  const waiting = [];
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    const chunks = [];
    socket.on("data", (c) => chunks.push(c));
    socket.on("error", () => {});
    socket.on("close", () => {
      sockets.delete(socket);
      const job = Buffer.concat(chunks);
      const waiter = waiting.shift();
      if (waiter) waiter(job);
      else ready.push(job);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    port: server.address().port,
    /** The next job's bytes once its connection closed; fails after `timeoutMs`. */
    nextJob(timeoutMs = 30000) {
      if (ready.length) return Promise.resolve(ready.shift());
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          waiting.splice(waiting.indexOf(done), 1);
          reject(new Error(`no receipt reached the capture printer within ${timeoutMs} ms`));
        }, timeoutMs);
        const done = (job) => {
          clearTimeout(timer);
          resolve(job);
        };
        waiting.push(done);
      });
    },
    /** Jobs received and not yet taken. */
    pending: () => ready.length,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    }),
  };
}

/** A private CUPS with the raw queue `queue` sending to 127.0.0.1:`port`; `env` reaches it. */
export async function startPrivateCups(queue, port) {
  // Short path: the scheduler's Unix socket must fit in 107 bytes.
  const dir = mkdtempSync(join(tmpdir(), "cups-"));
  const { stdout } = await run(CUPS_SCRIPT, ["start", dir]);
  const server = /^CUPS_SERVER=(.*)$/m.exec(stdout)?.[1];
  if (!server) throw new Error(`private CUPS did not say where it listens: ${stdout}`);
  await run(CUPS_SCRIPT, ["queue", dir, queue, `socket://127.0.0.1:${port}`]);
  return {
    env: { CUPS_SERVER: server },
    async stop() {
      await run(CUPS_SCRIPT, ["stop", dir]).catch(() => {});
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The text a person would read on a receipt: printable bytes, one line per line feed. */
export function receiptText(bytes) {
  const lines = [];
  let line = "";
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 0x1b || b === 0x1d) {
      const op = bytes[i + 1];
      if (b === 0x1d && op === 0x28) {
        // GS ( k pL pH … : skip the stored data.
        i += 4 + bytes[i + 3] + 256 * bytes[i + 4];
      } else if (b === 0x1b && op === 0x40) i += 1;
      else if (b === 0x1b && op === 0x70) i += 4;
      else i += 2;
    } else if (b === 0x0a) {
      lines.push(line.trimEnd());
      line = "";
    } else if (b >= 0x20) line += String.fromCharCode(b);
  }
  if (line) lines.push(line);
  return lines.join("\n");
}

/** Saves the printer settings through the dialog of the till's header button; `fill` fills the transport's fields. */
export async function configurePrinter(session, transport, fill = async () => {}) {
  await session.click('[data-testid="pos-printer-settings"]');
  await session.click(`[data-testid="printer-transport-${transport}"]`);
  await fill();
  await session.click('[data-testid="printer-save"]');
  await session.waitFor(`return document.querySelector('[data-testid="printer-settings-dialog"]') ? null : true`);
}
