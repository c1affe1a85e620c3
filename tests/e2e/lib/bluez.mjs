// A BlueZ stand-in for the end-to-end tests: a private bus handed to the application as its
// system bus, with a Bluetooth adapter and LE receipt printers whose writes are recorded.
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const SCRIPT = new URL("../../support/bluez-stand-in.sh", import.meta.url).pathname;

export const GATT = {
  service: "000018f0-0000-1000-8000-00805f9b34fb",
  ae01: "0000ae01-0000-1000-8000-00805f9b34fb",
  notify: "00002af0-0000-1000-8000-00805f9b34fb",
};

/** Starts the stand-in with one adapter "hci0"; `env` gives it to the application. */
export async function startBluez() {
  // Short path: the bus's Unix socket must fit in 107 bytes.
  const dir = mkdtempSync(join(tmpdir(), "bluez-"));
  const { stdout } = await run(SCRIPT, ["start", dir]);
  const address = /^DBUS_SYSTEM_BUS_ADDRESS=(.*)$/m.exec(stdout)?.[1];
  if (!address) throw new Error(`the BlueZ stand-in did not say where it listens: ${stdout}`);
  await run(SCRIPT, ["adapter", dir, "hci0"]);
  return {
    env: { DBUS_SYSTEM_BUS_ADDRESS: address },
    /** Adds an LE device named `name` (null: none) offering `characteristics` ("service/uuid/flag+flag"). */
    async addPrinter(address, name, characteristics) {
      await run(SCRIPT, ["printer", dir, "hci0", address, name ?? "-", ...characteristics]);
    },
    /** {connects, disconnects, writes: [{uuid, type, bytes}]} recorded for the device. */
    async received(address) {
      const { stdout: out } = await run(SCRIPT, ["writes", dir, address]);
      return JSON.parse(out);
    },
    async stop() {
      await run(SCRIPT, ["stop", dir]).catch(() => {});
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
