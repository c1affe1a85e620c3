// Selling in the real application: a cash sale with change reaches the simulator whole once
// synced; a sale made while the platform is unreachable follows when it comes back; the order
// history lists both.
import assert from "node:assert/strict";
import { after, describe, it } from "node:test";
import { clickButton, clickTile, closeSignedOut, launchSignedIn, openPos, platformFixture, syncedOrder, waitForSyncStatus } from "./lib/fixture.mjs";

const AKWA = "cmp_akwa";

async function addByTitle(session, text, title) {
  const search = await session.findCss('[data-testid="pos-search"]');
  await session.cmd("POST", `/element/${search}/clear`, {});
  await session.cmd("POST", `/element/${search}/value`, { text });
  await clickTile(session, title);
}

/** Opens the payment dialog, types the amount received and finishes; returns the message shown. */
async function payCash(session, received) {
  await clickButton(session, "body", "Encaisser");
  const amount = await session.findCss('[data-testid="pos-payment-amount"]');
  await session.cmd("POST", `/element/${amount}/clear`, {});
  await session.cmd("POST", `/element/${amount}/value`, { text: String(received) });
  await session.waitFor(
    `return document.querySelector('[data-testid="pos-payment-amount"]').value === arguments[0] ? true : null`, {}, String(received));
  const change = await session.execute(
    `return document.querySelector('[data-testid="pos-payment-change"]')?.textContent ?? null`);
  const before = await session.execute(`return document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? ""`);
  await clickButton(session, '[data-testid="pos-payment-dialog"]', "Terminer");
  const message = await session.waitFor(
    `const t = document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "";
     return t !== arguments[0] && t.startsWith("Vente ") ? t : null;`, { timeoutMs: 20000 }, before);
  return { change, message };
}

describe("selling", () => {
  let app;
  after(async () => {
    if (app) await closeSignedOut(app);
  });
  const platform = platformFixture({ home: "checkout" });

  it("sells in cash with change, syncs the sale whole, and sells again while the platform is away", async () => {
    app = await launchSignedIn({ home: platform.home, env: platform.browser.env });
    const { session } = app;
    await waitForSyncStatus(session, /^À jour/);
    await openPos(session);
    const code = await session.execute(`return document.querySelector('[data-testid="pos-device-code"]').textContent`);
    assert.match(code, /^[A-Z2-9]{4}$/);

    await addByTitle(session, "Savon noir", "Savon noir");
    await addByTitle(session, "Savon noir", "Savon noir");
    const first = await payCash(session, 5000);
    assert.match(first.change, /3\s?000/);
    assert.equal(first.message, `Vente #POS_${code}_1 enregistrée hors ligne.`);
    assert.equal(await session.execute(`return document.querySelectorAll('[data-testid="pos-cart-line"]').length`), 0);

    await session.click('[data-testid="sync-now"]');
    const order = await syncedOrder(platform.sim, AKWA, `#POS_${code}_1`);
    assert.equal(order.amount, 2000);
    assert.deepEqual(order.products.map((l) => [l.title, l.quantity]), [["Savon noir", 2]]);
    const payments = (await platform.sim.records(AKWA, "payments")).filter((p) => p.order_id === order.id);
    assert.equal(payments.length, 1);
    assert.equal(payments[0].amount, 2000);

    // The platform goes away: the sale is stored all the same and pushed once it is back.
    await platform.sim.pause();
    await addByTitle(session, "Savon noir", "Savon noir");
    const second = await payCash(session, 1000);
    assert.equal(second.change, null);
    assert.equal(second.message, `Vente #POS_${code}_2 enregistrée hors ligne.`);
    await platform.sim.resume();
    await session.click('[data-testid="sync-now"]');
    const later = await syncedOrder(platform.sim, AKWA, `#POS_${code}_2`);
    assert.equal(later.amount, 1000);

    // The history lists both, newest first, as till sales.
    await session.click('[data-testid="pos-history-button"]');
    const rows = await session.waitFor(
      `const rows = [...document.querySelectorAll('[data-testid="pos-history-order"]')].map((r) => r.textContent);
       return rows.some((t) => t.includes(arguments[0])) && rows.some((t) => t.includes(arguments[1])) ? rows : null;`,
      { timeoutMs: 20000 }, `#POS_${code}_1`, `#POS_${code}_2`);
    const mine = rows.filter((t) => t.includes(`#POS_${code}_`));
    assert.equal(mine.length, 2);
    assert.ok(mine[0].includes(`#POS_${code}_2`), mine[0]);
    for (const row of mine) assert.ok(row.includes("Caisse") && row.includes("Payée"), row);
  });
});
