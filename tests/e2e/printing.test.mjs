// Receipts from the real application: a sale and a reprint reach a network printer, a sale goes
// through a real CUPS queue, a dead printer only costs the receipt, and the receipt page goes to
// the print dialog through a hidden frame.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { closeSignedOut, launchSignedIn, openPos, platformFixture, openHistoryOrder, sellOneSoap, syncedOrder, typeInto, waitForSyncStatus } from "./lib/fixture.mjs";
import { configurePrinter, receiptText, startCapturePrinter, startPrivateCups } from "./lib/printers.mjs";

const AKWA = "cmp_akwa";

function assertReceipt(bytes, reference) {
  assert.deepEqual([...bytes.subarray(0, 3)], [0x1b, 0x74, 0x04]);
  assert.deepEqual([...bytes.subarray(-2)], [0x1b, 0x40]);
  const text = receiptText(bytes);
  assert.ok(text.includes(reference), text);
  assert.match(text, /^TOTAL +1 000 FCFA$/m);
  assert.match(text, /^Merci de votre achat$/m);
}

describe("receipts", () => {
  const platform = platformFixture({ home: "printing" });
  let printer;
  let cups;
  let app;
  before(async () => {
    printer = await startCapturePrinter();
    cups = await startPrivateCups("Ticket", printer.port);
  });
  after(async () => {
    if (app) await closeSignedOut(app);
    await cups?.stop();
    await printer?.close();
  });

  it("prints sales and reprints on a network printer and through a CUPS queue; a dead printer keeps the sale", async () => {
    app = await launchSignedIn({ home: platform.home, env: { ...platform.browser.env, ...cups.env } });
    const { session } = app;
    await waitForSyncStatus(session, /^À jour/);
    await openPos(session);
    const code = await session.execute(`return document.querySelector('[data-testid="pos-device-code"]').textContent`);
    const reference = (n) => `#POS_${code}_${n}`;

    await configurePrinter(session, "network", async () => {
      await typeInto(session, '[data-testid="printer-host"]', "127.0.0.1");
      await typeInto(session, '[data-testid="printer-port"]', String(printer.port));
    });
    const first = reference(1);
    assert.equal(await sellOneSoap(session), `Vente ${first} enregistrée hors ligne.`);
    const firstPrint = await printer.nextJob();
    assertReceipt(firstPrint, first);
    assert.ok(!receiptText(firstPrint).includes("DUPLICATA"));

    await openHistoryOrder(session, first);
    await session.click('[data-testid="pos-history-reprint"]');
    const copy = await printer.nextJob();
    assertReceipt(copy, first);
    // A copy says so above everything else, with the date it was printed again.
    assert.match(receiptText(copy), /^DUPLICATA\nReimprime le \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}\n/);
    await session.execute(`document.querySelector('[data-testid="pos-history-dialog"] button[aria-label="Fermer"]')?.click()`);
    await session.waitFor(`return document.querySelector('[data-testid="pos-history-dialog"]') ? null : true`);

    await configurePrinter(session, "system", async () => {
      await session.waitFor(`return [...document.querySelectorAll('[data-testid="printer-queue"] option')].some((o) => o.value === "Ticket") ? true : null`);
      await typeInto(session, '[data-testid="printer-queue"]', "Ticket");
    });
    const second = reference(2);
    assert.equal(await sellOneSoap(session), `Vente ${second} enregistrée hors ligne.`);
    assertReceipt(await printer.nextJob(60000), second);

    const dead = await startCapturePrinter();
    const deadPort = dead.port;
    await dead.close();
    await configurePrinter(session, "network", async () => {
      await typeInto(session, '[data-testid="printer-port"]', String(deadPort));
    });
    const third = reference(3);
    await sellOneSoap(session);
    const failure = await session.waitFor(
      `const t = document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "";
       return t.startsWith("Connexion imprimante impossible: ") ? t : null;`, { timeoutMs: 20000 });
    assert.match(failure, /Connection refused|refus/i);
    await session.click('[data-testid="sync-now"]');
    const order = await syncedOrder(platform.sim, AKWA, third);
    assert.equal(order.amount, 1000);
    assert.equal(printer.pending(), 0);
  });

  // WebKit ignores window.print() in a page driven by WebDriver, so the dialog itself cannot open
  // here: this follows the receipt page into its hidden frame and the frame out again.
  it("hands the receipt page to the print dialog through a hidden frame", async () => {
    const { session } = app;
    await configurePrinter(session, "classic");
    await session.execute(
      `window.__receiptFrames = [];
       new MutationObserver((changes) => {
         for (const c of changes) for (const n of c.addedNodes) if (n.tagName === "IFRAME") window.__receiptFrames.push(n);
       }).observe(document.body, { childList: true });`);
    const message = await sellOneSoap(session);
    const reference = /#POS_[A-Z0-9]+_\d+/.exec(message)[0];
    const page = await session.waitFor(
      `const f = window.__receiptFrames[0];
       const d = f?.contentDocument;
       return d && d.title ? { title: d.title, text: d.body.textContent, hidden: getComputedStyle(f).opacity === "0" && f.offsetWidth === 0 } : null;`,
      { timeoutMs: 10000 });
    assert.equal(page.title, reference);
    assert.equal(page.hidden, true);
    assert.match(page.text, /Savon noir/);
    assert.match(page.text, /Merci pour votre achat/);
    await session.waitFor(`return window.__receiptFrames[0].isConnected ? null : true`, { timeoutMs: 10000 });
    assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-message-text"]').textContent`), `Vente ${reference} enregistrée hors ligne.`);
  });
});
