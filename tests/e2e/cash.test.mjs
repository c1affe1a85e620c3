// Cash register sessions in the real application: the manager sells in cash with the drawer
// closed, opens it with a counted float, sells in cash again and closes it on the count the
// platform expects now; a cashier sees what their permissions allow, and without cash permissions
// no panel and no request.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";
import {
  clickButton,
  closeSignedOut,
  launchSignedIn,
  openPos,
  platformFixture,
  sellOneSoap,
  syncedOrder,
  waitForSyncStatus,
} from "./lib/fixture.mjs";

const AKWA = "cmp_akwa";
const CLOSED = "Caisse fermée — ouvrez une session pour encaisser en espèces.";
const TEN_THOUSAND = "den_xaf_billet_10000";
const TWO_THOUSAND = "den_xaf_billet_2000";
const ONE_THOUSAND = "den_xaf_billet_1000";
// The first denomination the platform lists.
const FIRST_COIN = "den_xaf_piece_5";

const plain = (text) => text.replace(/[\u202f\u00a0]/g, " ");

/** The panel's line once it matches `pattern`. */
async function panelText(session, pattern) {
  const text = await session.waitFor(
    `const t = (document.querySelector('[data-testid="pos-cash-panel-text"]')?.textContent ?? "").replace(/[\\u202f\\u00a0]/g, " ");
     return new RegExp(arguments[0]).test(t) ? t : null;`,
    { timeoutMs: 20000 }, pattern.source);
  return text;
}

/** The message bar's text once it is `text`. */
function message(session, text) {
  return session.waitFor(
    `return document.querySelector('[data-testid="pos-message-text"]')?.textContent === arguments[0] ? true : null`,
    { timeoutMs: 20000 }, text);
}

async function type(session, selector, text) {
  await session.waitFor(`return document.querySelector(arguments[0]) ? true : null`, { timeoutMs: 20000 }, selector);
  const field = await session.findCss(selector);
  await session.cmd("POST", `/element/${field}/clear`, {});
  await session.cmd("POST", `/element/${field}/value`, { text });
  await session.waitFor(`return document.querySelector(arguments[0]).value === arguments[1] ? true : null`, {}, selector, text);
}

const dialogText = (session, testId) =>
  session.execute(`return document.querySelector('[data-testid="${testId}"]')?.textContent ?? ""`).then(plain);

/** Sells one soap in cash and waits for its payment to reach the platform. */
async function sellOneSoapSynced(session, sim) {
  const said = await sellOneSoap(session);
  const reference = /^Vente (\S+) enregistrée/.exec(said)?.[1];
  assert.ok(reference, said);
  const order = await syncedOrder(sim, AKWA, reference);
  for (let i = 0; i < 60; i++) {
    if ((await sim.records(AKWA, "payments")).some((p) => p.order_id === order.id)) return order;
    await new Promise((r) => setTimeout(r, 500));
  }
  throw new Error(`the payment of ${reference} never reached the simulator`);
}

/** The close dialog's footer buttons, once the expected balance was asked again. */
async function closingButtons(session) {
  await session.waitFor(
    `return document.querySelector('[data-testid="pos-cash-expected"]')?.dataset.state === "fresh" ? true : null`, { timeoutMs: 20000 });
  return session.execute(
    `return [...document.querySelectorAll('[data-testid="pos-cash-close-dialog"] button')].map((b) => b.textContent.trim()).slice(-2)`);
}

/**
 * The denomination whose count field has the focus once the counting dialog `testId` shows its
 * fields; what has the focus instead when it never gets there.
 */
async function focusedCount(session, testId) {
  try {
    return await session.waitFor(
      `const dialog = document.querySelector('[data-testid="${testId}"]');
       if (!dialog?.querySelector('[data-testid="pos-cash-count"]')) return null;
       const e = document.activeElement;
       return e?.dataset.testid === "pos-cash-count" ? e.dataset.denomination : null;`, { timeoutMs: 20000 });
  } catch {
    return session.execute(`const e = document.activeElement; return e ? e.dataset.testid || e.getAttribute("aria-label") || e.tagName : null`);
  }
}

/** A receipt printed through the system takes the focus into its frame until it is gone. */
function receiptPrinted(session) {
  return session.waitFor(`return document.querySelector("body > iframe[aria-hidden]") ? null : true`, { timeoutMs: 20000 });
}

/** Whether the figure `testId` can be read on screen: inside the window and covered by nothing. */
function figureInView(session, testId) {
  return session.execute(
    `const e = document.querySelector('[data-testid="${testId}"]');
     const r = e.getBoundingClientRect();
     if (r.top < 0 || r.bottom > innerHeight || r.height === 0) return false;
     return e.contains(document.elementFromPoint(r.left + Math.min(r.width, 20) / 2, r.top + r.height / 2));`);
}

async function adminRequests(sim) {
  const res = await fetch(`${sim.url}/__control/admin-requests`);
  return (await res.json()).data.map((r) => `${r.method} ${r.path}`);
}

describe("cash register sessions", () => {
  const platform = platformFixture({ emails: ["gerant@akwa.demo", "caisse@akwa.demo"], home: "cash" });

  it("the manager sells with the drawer closed, opens it, sells in cash and closes it on the platform's figure of now", async () => {
    const { sim, browsers: [manager], home } = platform;
    const app = await launchSignedIn({ home, env: manager.env });
    try {
      const { session } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);
      await panelText(session, new RegExp(`^${CLOSED}$`));

      // A cash sale needs no open session.
      assert.match(await sellOneSoap(session), /^Vente .* enregistrée/);

      // The window the till is made for: the float stays in view under the long list of counts.
      await session.setWindowRect({ width: 1280, height: 800 });
      await receiptPrinted(session);
      await clickButton(session, '[data-testid="pos-cash-panel"]', "Ouvrir la caisse");
      assert.equal(await focusedCount(session, "pos-cash-open-dialog"), FIRST_COIN);
      await type(session, `[data-testid="pos-cash-open-dialog"] input[data-denomination="${TEN_THOUSAND}"]`, "2");
      assert.match(await dialogText(session, "pos-cash-open-dialog"), /Fond de caisse : 20 000 FCFA/);
      assert.match(await dialogText(session, "pos-cash-open-dialog"), /Billet de 10 000 FCFA/);
      assert.equal(await figureInView(session, "pos-cash-float"), true);
      await clickButton(session, '[data-testid="pos-cash-open-dialog"]', "Ouvrir la session");
      await message(session, "Session de caisse ouverte.");
      await panelText(session, /^Caisse ouverte · Caisse Akwa · depuis \d\d:\d\d · attendu 20 000 FCFA$/);

      // A soap of 1 000 in cash: once the platform has it, the panel reads what it expects now.
      await sellOneSoapSynced(session, sim);
      await panelText(session, /attendu 21 000 FCFA$/);

      await receiptPrinted(session);
      await clickButton(session, '[data-testid="pos-cash-panel"]', "Clôturer");
      assert.equal(await focusedCount(session, "pos-cash-close-dialog"), FIRST_COIN);
      await type(session, `[data-testid="pos-cash-close-dialog"] input[data-denomination="${TEN_THOUSAND}"]`, "2");
      await type(session, `[data-testid="pos-cash-close-dialog"] input[data-denomination="${ONE_THOUSAND}"]`, "1");
      assert.equal(await figureInView(session, "pos-cash-counted"), true);
      assert.equal(await figureInView(session, "pos-cash-difference"), true);
      // The count matches the figure of now: no reason asked, the closing goes at once.
      assert.deepEqual(await closingButtons(session), ["Annuler", "Clôturer"]);
      const counted = await dialogText(session, "pos-cash-close-dialog");
      assert.match(counted, /Solde attendu : 21 000 FCFA/);
      assert.match(counted, /Montant compté : 21 000 FCFA/);
      assert.match(counted, /Écart : 0 FCFA/);
      await clickButton(session, '[data-testid="pos-cash-close-dialog"]', "Clôturer");
      await message(session, "Session de caisse clôturée.");
      await panelText(session, new RegExp(`^${CLOSED}$`));

      const sessions = await sim.records(AKWA, "cash_register_sessions");
      assert.equal(sessions.length, 1);
      assert.equal(sessions[0].status, "closed");
      assert.equal(sessions[0].balance_start, 20000);
      assert.equal(sessions[0].balance_expected, 21000);
      assert.equal(sessions[0].balance_counted, 21000);
      assert.equal(sessions[0].difference, 0);
      assert.equal(sessions[0].difference_reason, "none");
      assert.deepEqual(sessions[0].closing_cash_count_details, [
        { denomination_id: ONE_THOUSAND, quantity: 1 },
        { denomination_id: TEN_THOUSAND, quantity: 2 },
      ]);

      // Opened again and counted 2 000 short: a reason is asked and sent.
      await clickButton(session, '[data-testid="pos-cash-panel"]', "Ouvrir la caisse");
      await type(session, `[data-testid="pos-cash-open-dialog"] input[data-denomination="${TEN_THOUSAND}"]`, "1");
      await clickButton(session, '[data-testid="pos-cash-open-dialog"]', "Ouvrir la session");
      await panelText(session, /attendu 10 000 FCFA$/);
      await clickButton(session, '[data-testid="pos-cash-panel"]', "Clôturer");
      await type(session, `[data-testid="pos-cash-close-dialog"] input[data-denomination="${TWO_THOUSAND}"]`, "4");
      assert.deepEqual(await closingButtons(session), ["Annuler", "Continuer"]);
      assert.match(await dialogText(session, "pos-cash-close-dialog"), /Écart : -2 000 FCFA/);
      await clickButton(session, '[data-testid="pos-cash-close-dialog"]', "Continuer");
      await session.waitFor(`return document.querySelector('[data-testid="pos-cash-reason"]')?.options.length > 1 ? true : null`);
      await session.execute(
        `const select = document.querySelector('[data-testid="pos-cash-reason"]');
         const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
         set.call(select, "counting_error");
         select.dispatchEvent(new Event("change", { bubbles: true }));`);
      await clickButton(session, '[data-testid="pos-cash-close-dialog"]', "Clôturer");
      await message(session, "Session de caisse clôturée.");
      await panelText(session, new RegExp(`^${CLOSED}$`));
      const second = (await sim.records(AKWA, "cash_register_sessions")).find((s) => s.balance_start === 10000);
      assert.equal(second.difference_reason, "counting_error");
      assert.equal(second.balance_counted, 8000);
    } finally {
      await closeSignedOut(app);
    }
  });

  it("a cashier allowed to view and open is offered the opening only", async () => {
    const { sim, browsers: [, cashier] } = platform;
    const before = (await adminRequests(sim)).length;
    const app = await launchSignedIn({ env: cashier.env });
    try {
      const { session } = app;
      await openPos(session);
      await panelText(session, new RegExp(`^${CLOSED}$`));
      const actions = await session.execute(
        `return [...document.querySelectorAll('[data-testid="pos-cash-panel"] button')].map((b) => b.textContent)`);
      assert.deepEqual(actions, ["Ouvrir la caisse"]);
      assert.deepEqual((await adminRequests(sim)).slice(before), ["GET /2023-11/admin/cash-register-sessions/active"]);
    } finally {
      await closeSignedOut(app);
    }
  });

  it("a cashier without cash permissions sees no panel and makes no cash request, and still sells in cash", async () => {
    const { sim, browsers: [, cashier] } = platform;
    const user = (await sim.records(AKWA, "users")).find((u) => u.email === "caisse@akwa.demo");
    const permissions = ["orders.view", "orders.create", "products.view", "customers.view"];
    await sim.control("/__control/records", { company_id: AKWA, entity: "users", id: user.id, snapshot: { ...user, permissions, updated_at: Date.now() } });
    const before = (await adminRequests(sim)).length;

    const app = await launchSignedIn({ env: cashier.env });
    try {
      const { session } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);
      assert.match(await sellOneSoap(session), /^Vente .* enregistrée/);
      assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-cash-panel"]') === null`), true);
      const cash = (await adminRequests(sim)).slice(before).filter((r) => r.includes("cash"));
      assert.deepEqual(cash, []);
    } finally {
      await closeSignedOut(app);
    }
  });

  it("with the platform out of reach the drawer line says so and offers a retry, instead of checking for ever", async () => {
    const { sim, browsers: [manager], home } = platform;
    const app = await launchSignedIn({ home, env: manager.env });
    try {
      const { session, dirs } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);
      await panelText(session, new RegExp(`^${CLOSED}$`));
      await sim.pause();
      try {
        // The cashier asks for a sync: the drawer is asked again, and the platform is not there.
        await session.click('[data-testid="sync-now"]');
        await panelText(session, /^Gestion de caisse indisponible hors ligne\.$/);
        const actions = await session.execute(
          `return [...document.querySelectorAll('[data-testid="pos-cash-panel"] button')].map((b) => b.textContent)`);
        assert.deepEqual(actions, ["Réessayer"]);
        await waitForSyncStatus(session, /^Hors ligne$/);
        let log = "";
        for (let i = 0; i < 100 && !log.includes("[sync] platform unreachable: "); i++) {
          await new Promise((r) => setTimeout(r, 100));
          log = readFileSync(dirs.logFile, "utf8");
        }
        assert.match(log, /\[cash\] active session request failed: /);
        assert.match(log, /\[sync\] platform unreachable: /);
      } finally {
        await sim.resume();
      }
      await clickButton(session, '[data-testid="pos-cash-panel"]', "Réessayer");
      await panelText(session, new RegExp(`^${CLOSED}$`));
    } finally {
      await closeSignedOut(app);
    }
  });
});
