// What has not reached the platform, in the real application: a sale the platform refuses shows
// in the status and in its panel with the reason, is exported for support, and once the platform
// takes it again, one retry brings it there exactly once.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { closeSignedOut, launchSignedIn, openPos, platformFixture, sellOneSoap, syncedOrder, waitForSyncStatus } from "./lib/fixture.mjs";

const AKWA = "cmp_akwa";
const REASON = "Stock insuffisant pour la commande.";
const text = (session, css) => session.execute(`return document.querySelector(arguments[0])?.textContent ?? null`, css);

describe("what has not reached the platform", () => {
  const platform = platformFixture({ home: "unsent" });
  const exports = mkdtempSync(join(tmpdir(), "vorena-e2e-export-"));
  const exportFile = join(exports, "envois.json");
  let app;
  after(async () => {
    if (app) await closeSignedOut(app);
    rmSync(exports, { recursive: true, force: true });
  });

  it("shows a refused sale with its reason, exports it, and retries it once the platform takes it", async () => {
    const { sim } = platform;
    app = await launchSignedIn({ home: platform.home, env: { ...platform.browser.env, VORENA_SAVE_DIALOG_FILE: exportFile } });
    const { session } = app;
    await waitForSyncStatus(session, /^À jour/);
    await openPos(session);
    const code = await text(session, '[data-testid="pos-device-code"]');
    const reference = `#POS_${code}_1`;

    // The next push is refused, the order and its payment alike.
    await sim.control("/__control/faults", { path: "/oauth/connect/sync/apply", kind: "reject", text: REASON, times: 1 });
    const refusal = `La plateforme a refusé 2 opérations, dont la vente ${reference} : ${REASON}`;
    // The refusal may come before the sale's own message is read: it stays over it.
    const said = await sellOneSoap(session);
    assert.ok([`Vente ${reference} enregistrée hors ligne.`, refusal].includes(said), said);
    await session.waitFor(
      `return document.querySelector('[data-testid="sync-status-failed"]')?.textContent === "· 2 en échec" ? true : null`,
      { timeoutMs: 30000 });
    await session.waitFor(
      `const bar = document.querySelector('[data-testid="pos-message"]');
       return bar?.getAttribute("role") === "alert" && bar.querySelector('[data-testid="pos-message-text"]').textContent === arguments[0] ? true : null`,
      { timeoutMs: 20000 }, refusal);
    // One line per refused operation in the log file, naming the sale and the reason.
    const refusedLine = (entity) => new RegExp(`\\[sync\\] push refused: ${entity} ${reference} \\(op [0-9a-f-]{36}\\): ${REASON}`);
    let log = "";
    for (let i = 0; i < 100 && !refusedLine("payments").test(log); i++) {
      await new Promise((r) => setTimeout(r, 100));
      log = readFileSync(app.dirs.logFile, "utf8");
    }
    assert.match(log, refusedLine("orders"));
    assert.match(log, refusedLine("payments"));

    await session.click('[data-testid="pos-message-show-unsent"]');
    const rows = await session.waitFor(
      `const rows = [...document.querySelectorAll('[data-testid="unsent-failed-row"]')].map((r) => r.textContent);
       return rows.length === 2 ? rows : null;`, { timeoutMs: 20000 });
    assert.ok(rows[0].startsWith(`Vente ${reference}`), rows[0]);
    assert.ok(rows[1].startsWith(`Paiement ${reference}`), rows[1]);
    for (const row of rows) assert.ok(row.includes(REASON), row);
    assert.equal(await text(session, '[data-testid="unsent-waiting"]'), "Rien n'attend.");

    await session.click('[data-testid="unsent-export"]');
    await session.waitFor(
      `return document.querySelector('[data-testid="unsent-notice"]')?.textContent === arguments[0] ? true : null`,
      { timeoutMs: 20000 }, `Fichier enregistré : ${exportFile}`);
    const exported = JSON.parse(readFileSync(exportFile, "utf8"));
    assert.equal(statSync(exportFile).mode & 0o777, 0o600);
    assert.deepEqual(exported.failed.map((op) => [op.entity, op.last_error, op.label]), [
      ["orders", REASON, reference],
      ["payments", REASON, reference],
    ]);
    assert.equal(exported.failed[0].payload.reference, reference);
    assert.equal(exported.company_id, AKWA);
    assert.equal((await sim.records(AKWA, "orders")).filter((o) => o.reference === reference).length, 0);

    // The fault was used up: the platform takes it now.
    await session.click('[data-testid="unsent-retry-all"]');
    await session.waitFor(
      `return document.querySelectorAll('[data-testid="unsent-failed-row"]').length === 0 ? true : null`, { timeoutMs: 20000 });
    const order = await syncedOrder(sim, AKWA, reference);
    await waitForSyncStatus(session, /^À jour/);
    await session.waitFor(
      `return document.querySelector('[data-testid="sync-status-failed"]') || document.querySelector('[data-testid="sync-status-pending"]') ? null : true`,
      { timeoutMs: 30000 });
    assert.equal((await sim.records(AKWA, "orders")).filter((o) => o.reference === reference).length, 1);
    const payments = (await sim.records(AKWA, "payments")).filter((p) => p.order_id === order.id);
    assert.equal(payments.length, 1);
    assert.equal(await text(session, '[data-testid="unsent-waiting"]'), "Rien n'attend.");
  });
});
