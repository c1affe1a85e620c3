// The till's day on paper, in the real application: a receipt that failed to print is printed from
// the message that said so, once; then the day's reading (X) and its closing (Z) print, and a second
// closing is refused.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { closeSignedOut, launchSignedIn, openPos, platformFixture, sellOneSoap, typeInto, waitForSyncStatus } from "./lib/fixture.mjs";
import { configurePrinter, receiptText, startCapturePrinter } from "./lib/printers.mjs";

const printTo = (session, port) =>
  configurePrinter(session, "network", async () => {
    await typeInto(session, '[data-testid="printer-host"]', "127.0.0.1");
    await typeInto(session, '[data-testid="printer-port"]', String(port));
  });

const reportNotice = `return document.querySelector('[data-testid="pos-report-notice"]')?.textContent ?? null`;

describe("the day on paper", () => {
  const platform = platformFixture({ home: "day-report" });
  let printer;
  let app;
  before(async () => {
    printer = await startCapturePrinter();
  });
  after(async () => {
    if (app) await closeSignedOut(app);
    await printer?.close();
  });

  it("prints a failed receipt again from its message, once, then the day's X and Z", async () => {
    app = await launchSignedIn({ home: platform.home, env: platform.browser.env });
    const { session } = app;
    await waitForSyncStatus(session, /^À jour/);
    await openPos(session);
    const code = await session.execute(`return document.querySelector('[data-testid="pos-device-code"]').textContent`);
    const reference = (n) => `#POS_${code}_${n}`;

    await printTo(session, printer.port);
    assert.equal(await sellOneSoap(session), `Vente ${reference(1)} enregistrée hors ligne.`);
    const first = receiptText(await printer.nextJob());
    assert.ok(first.includes(reference(1)), first);
    assert.ok(!first.includes("DUPLICATA"), first);

    const dead = await startCapturePrinter();
    const deadPort = dead.port;
    await dead.close();
    await printTo(session, deadPort);
    await sellOneSoap(session);
    const failure = await session.waitFor(
      `const t = document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "";
       return t.startsWith("Connexion imprimante impossible: ") && document.querySelector('[data-testid="pos-message-print-again"]') ? t : null;`,
      { timeoutMs: 20000 });
    assert.match(failure, /Connection refused|refus/i);

    await printTo(session, printer.port);
    await session.click('[data-testid="pos-message-print-again"]');
    const again = receiptText(await printer.nextJob());
    assert.ok(again.includes(reference(2)), again);
    assert.ok(!again.includes("DUPLICATA"), again);
    await session.waitFor(
      `return document.querySelector('[data-testid="pos-message-text"]')?.textContent === "Reçu envoyé à l'imprimante." ? true : null`);
    assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-message-print-again"]') === null`), true);

    await session.click('[data-testid="pos-report-button"]');
    const heading = await session.waitFor(`return document.querySelector('[data-testid="pos-report-heading"]')?.textContent ?? null`, { timeoutMs: 10000 });
    assert.equal(heading, "Rapport X");
    await session.click('[data-testid="pos-report-print"]');
    // The report is the printer's next job: the receipt printed again went out once.
    const x = receiptText(await printer.nextJob());
    assert.match(x, /^Rapport X$/m);
    assert.match(x, new RegExp(`^Appareil ${code}$`, "m"));
    assert.match(x, /^Nombre de ventes +2$/m);
    assert.match(x, /^TOTAL NET +2 000 FCFA$/m);
    assert.match(x, new RegExp(`^Premiere vente +${reference(1)}$`, "m"));
    assert.match(x, new RegExp(`^Derniere vente +${reference(2)}$`, "m"));
    assert.equal(printer.pending(), 0);

    await session.click('[data-testid="pos-report-close-day"]');
    await session.waitFor(`return document.querySelector('[data-testid="pos-report-close-day"]').textContent.includes("Confirmer") ? true : null`);
    await session.click('[data-testid="pos-report-close-day"]');
    const z = receiptText(await printer.nextJob());
    assert.match(z, /^Rapport Z numero 1$/m);
    assert.match(z, /^TOTAL NET +2 000 FCFA$/m);
    assert.equal(await session.waitFor(reportNotice), "Journée clôturée : Z n° 1.");

    await session.click('[data-testid="pos-report-close-day"]');
    await session.waitFor(`return document.querySelector('[data-testid="pos-report-close-day"]').textContent.includes("Confirmer") ? true : null`);
    await session.click('[data-testid="pos-report-close-day"]');
    const refused = await session.waitFor(`const t = document.querySelector('[data-testid="pos-report-notice"]')?.textContent ?? ""; return t.includes("déjà clôturée") ? t : null`);
    assert.match(refused, /\(Z n° 1\)/);
  });
});
