// The till's day on paper, in the real application: a receipt that failed to print is printed from
// the message that said so, once; then the open period's reading (X) and its closing (Z) print; a
// sale after the Z is in the next X and in Z n° 2; the journal then holds when checked.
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

    // The receipt's first line names the shop; the reports name it too.
    const shop = first.split("\n").find((l) => l.trim() !== "").trim();
    const openReport = async () => {
      await session.click('[data-testid="pos-report-button"]');
      return session.waitFor(`return document.querySelector('[data-testid="pos-report-heading"]')?.textContent ?? null`, { timeoutMs: 10000 });
    };
    const closeZ = async () => {
      await session.click('[data-testid="pos-report-close-z"]');
      await session.waitFor(`return document.querySelector('[data-testid="pos-report-close-z"]').textContent.includes("Confirmer") ? true : null`);
      assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-report-cancel-close"]')?.textContent ?? null`), "Annuler");
      await session.click('[data-testid="pos-report-close-z"]');
      return receiptText(await printer.nextJob());
    };
    const closeReport = async () => {
      await session.click('[data-testid="pos-report-dialog"] [aria-label="Fermer"]');
      await session.waitFor(`return document.querySelector('[data-testid="pos-report-dialog"]') ? null : true`);
    };

    assert.equal(await openReport(), "Rapport X");
    await session.click('[data-testid="pos-report-print"]');
    // The report is the printer's next job: the receipt printed again went out once.
    const x = receiptText(await printer.nextJob());
    assert.match(x, /^Rapport X$/m);
    assert.ok(x.includes(shop), x);
    assert.match(x, new RegExp(`^Appareil ${code}$`, "m"));
    assert.match(x, /^Periode ouverte depuis la premiere vente$/m);
    assert.match(x, /^Nombre de ventes +2$/m);
    assert.match(x, /^TOTAL TTC +2 000 FCFA$/m);
    assert.match(x, new RegExp(`^Premiere vente +${reference(1)}$`, "m"));
    assert.match(x, new RegExp(`^Derniere vente +${reference(2)}$`, "m"));
    assert.equal(printer.pending(), 0);

    const z1 = await closeZ();
    assert.match(z1, /^Rapport Z numero 1$/m);
    assert.ok(z1.includes(shop), z1);
    assert.match(z1, /^Nombre de ventes +2$/m);
    assert.match(z1, /^TOTAL TTC +2 000 FCFA$/m);
    assert.match(z1, /^Total perpetuel +2 000 FCFA$/m);
    assert.match(z1, /[0-9A-F]{4} [0-9A-F]{4} [0-9A-F]{4} [0-9A-F]{4}/);
    assert.equal(await session.waitFor(reportNotice), "Période clôturée : Z n° 1.");

    // The period after the Z starts empty.
    await session.execute(`const s = document.querySelector('[data-testid="pos-report-select"]');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, "open");
      s.dispatchEvent(new Event("change", { bubbles: true }));`);
    await session.waitFor(`return [...document.querySelectorAll('[data-testid="pos-report-subtitle"]')].some((p) => p.textContent.startsWith("Nouvelle période depuis le Z numéro 1")) ? true : null`);
    await closeReport();

    // A sale after the Z, the same day: in the X, then in Z n° 2.
    assert.equal(await sellOneSoap(session), `Vente ${reference(3)} enregistrée hors ligne.`);
    receiptText(await printer.nextJob());
    assert.equal(await openReport(), "Rapport X");
    await session.click('[data-testid="pos-report-print"]');
    const x2 = receiptText(await printer.nextJob());
    assert.match(x2, /^Periode ouverte depuis le Z numero 1 du /m);
    assert.match(x2, /^Nombre de ventes +1$/m);
    assert.match(x2, new RegExp(`^Premiere vente +${reference(3)}$`, "m"));
    const z2 = await closeZ();
    assert.match(z2, /^Rapport Z numero 2$/m);
    assert.match(z2, /^Nombre de ventes +1$/m);
    assert.match(z2, /^TOTAL TTC +1 000 FCFA$/m);
    assert.match(z2, /^Total perpetuel +3 000 FCFA$/m);
    assert.equal(await session.waitFor(reportNotice), "Période clôturée : Z n° 2.");

    await session.click('[data-testid="pos-report-verify"]');
    const held = await session.waitFor(`const t = document.querySelector('[data-testid="pos-report-notice"]')?.textContent ?? ""; return t.startsWith("Journal") ? t : null`);
    assert.match(held, /^Journal des ventes vérifié : \d+ enregistrements, aucune altération\.$/);
  });
});
