// Bluetooth LE receipts from the real application, with a BlueZ stand-in as its system bus: the
// settings dialog finds the printer by a scan, a sale's receipt reaches it in paced chunks, and
// the stored identifier finds it again after a restart.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { clickButton, closeSignedOut, launchSignedIn, openPos, platformFixture, sellOneSoap, waitForFrame, waitForSyncStatus } from "./lib/fixture.mjs";
import { launchApp } from "./lib/webdriver.mjs";
import { GATT, startBluez } from "./lib/bluez.mjs";
import { receiptText } from "./lib/printers.mjs";

const PRINTER = "66:55:44:33:22:11";

/** The receipt's bytes once the stand-in has seen the printer let go after `connects` connections. */
async function receivedReceipt(bluez, connects) {
  for (let i = 0; i < 120; i++) {
    const got = await bluez.received(PRINTER);
    if (got.connects === connects && got.disconnects === connects) return got;
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`the printer was not connected and let go ${connects} time(s): ${JSON.stringify(await bluez.received(PRINTER))}`);
}

function assertReceiptIn(writes, reference) {
  assert.ok(writes.length > 1, `a receipt takes several chunks, got ${writes.length}`);
  for (const [i, w] of writes.entries()) {
    assert.equal(w.uuid, GATT.ae01);
    assert.equal(w.type, "command");
    if (i < writes.length - 1) assert.equal(w.bytes.length, 180);
    else assert.ok(w.bytes.length >= 1 && w.bytes.length <= 180);
  }
  const bytes = Buffer.from(writes.flatMap((w) => w.bytes));
  assert.deepEqual([...bytes.subarray(0, 3)], [0x1b, 0x74, 0x04]);
  assert.deepEqual([...bytes.subarray(-2)], [0x1b, 0x40]);
  const text = receiptText(bytes);
  assert.ok(text.includes(reference), text);
  assert.match(text, /^TOTAL +1 000 FCFA$/m);
}

describe("Bluetooth receipts", () => {
  const platform = platformFixture({ home: "bluetooth" });
  let bluez;
  let app;
  before(async () => {
    bluez = await startBluez();
    await bluez.addPrinter(PRINTER, "Ticket BT 58", [
      `${GATT.service}/${GATT.notify}/notify`,
      `${GATT.service}/${GATT.ae01}/write-without-response`,
    ]);
    await bluez.addPrinter("66:55:44:33:22:12", null, [`${GATT.service}/${GATT.ae01}/write`]);
  });
  after(async () => {
    if (app) await closeSignedOut(app);
    await bluez?.stop();
  });

  it("finds the printer by a scan, prints a sale's receipt on it, and finds it again after a restart", async () => {
    const env = { ...platform.browser.env, ...bluez.env };
    app = await launchSignedIn({ home: platform.home, env });
    let { session } = app;
    await waitForSyncStatus(session, /^À jour/);
    await openPos(session);
    const code = await session.execute(`return document.querySelector('[data-testid="pos-device-code"]').textContent`);

    await session.click('[data-testid="pos-printer-settings"]');
    await session.click('[data-testid="printer-transport-bluetooth"]');
    await session.click('[data-testid="printer-bluetooth-search"]');
    const found = await session.waitFor(
      `const items = [...document.querySelectorAll('[data-testid="printer-settings-dialog"] li button')];
       return items.length ? items.map((b) => [...b.querySelectorAll("span span")].map((s) => s.textContent)) : null;`,
      { timeoutMs: 20000 });
    // The device seen without a name is left out.
    assert.equal(found.length, 1, JSON.stringify(found));
    const [name, id] = found[0];
    assert.equal(name, "Ticket BT 58");
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    await clickButton(session, '[data-testid="printer-settings-dialog"] li', "Ticket BT 58");
    await session.waitFor(
      `return document.querySelector('[data-testid="printer-bluetooth-selected"]')?.textContent === "Sélectionnée : Ticket BT 58" ? true : null`);
    await session.click('[data-testid="printer-save"]');
    await session.waitFor(`return document.querySelector('[data-testid="printer-settings-dialog"]') ? null : true`);
    const stored = JSON.parse(await session.execute(`return localStorage.getItem("pos-printer-settings")`));
    assert.equal(stored.transport, "bluetooth");
    assert.equal(stored.bluetoothId, id);
    assert.equal(stored.bluetoothName, "Ticket BT 58");

    const first = `#POS_${code}_1`;
    assert.equal(await sellOneSoap(session), `Vente ${first} enregistrée hors ligne.`);
    assertReceiptIn((await receivedReceipt(bluez, 1)).writes, first);

    // A new start keeps nothing but the stored identifier, which a fresh scan matches again.
    const firstChunks = (await bluez.received(PRINTER)).writes.length;
    await app.close();
    app = null;
    app = await launchApp({ home: platform.home, env });
    session = app.session;
    await waitForFrame(session);
    await openPos(session);
    const second = `#POS_${code}_2`;
    assert.equal(await sellOneSoap(session), `Vente ${second} enregistrée hors ligne.`);
    assertReceiptIn((await receivedReceipt(bluez, 2)).writes.slice(firstChunks), second);
  });
});
