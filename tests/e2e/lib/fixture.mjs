// What the tests of a signed-in application share: the simulator and browser stand-ins for a
// suite, and the application launched and signed in through them.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before } from "node:test";
import { browserThatAnswers, startSim } from "./sim.mjs";
import { launchApp, removeWhenQuiet, waitForBoot } from "./webdriver.mjs";

/**
 * Registers the enclosing suite's before and after hooks for the simulator, a browser stand-in
 * answering `decision` for each of `emails` (`browsers` in that order, `browser` the first),
 * sending the `forged` callbacks first, and, when `home` names one, a home folder the suite's
 * launches share. before() fills the object.
 */
export function platformFixture({ decision = "approve", emails = ["gerant@akwa.demo"], home, forged = [] } = {}) {
  const fixture = { sim: null, browser: null, browsers: [], home: null };
  before(async () => {
    fixture.sim = await startSim();
    fixture.browsers = emails.map((email) => browserThatAnswers(decision, email, { forged }));
    fixture.browser = fixture.browsers[0];
    if (home) fixture.home = mkdtempSync(join(tmpdir(), `vorena-e2e-${home}-`));
  });
  after(async () => {
    await fixture.sim?.stop();
    for (const browser of fixture.browsers) browser.cleanup();
    if (fixture.home) await removeWhenQuiet(fixture.home);
  });
  return fixture;
}

export const waitForFrame = (session) =>
  session.waitFor(`return document.querySelector('[data-testid="app-frame"]') ? true : null`, { timeoutMs: 30000 });

/** Signs in from the sign-in screen, through the browser stand-in in the app's env. */
export async function signIn(session) {
  await waitForBoot(session);
  await session.click('[data-testid="signin-button"]');
  await waitForFrame(session);
}

export async function signOut(session) {
  await session.click('[data-testid="user-menu-button"]');
  await session.waitFor(`return [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Se déconnecter")) ? true : null`);
  await session.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Se déconnecter")).click()`);
  // With sales the platform has not received, the app asks first.
  const asked = await session.waitFor(
    `if (document.querySelector('[data-testid="sign-out-warning"]')) return "asked";
     return document.querySelector('[data-testid="app-frame"]') ? null : "left";`, { timeoutMs: 30000 });
  if (asked === "asked") await session.click('[data-testid="sign-out-confirm"]');
  await waitForBoot(session);
}

/** The sync status label once it matches `pattern`. */
export function waitForSyncStatus(session, pattern, timeoutMs = 60000) {
  return session.waitFor(
    `const t = document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? "";
     return new RegExp(arguments[0]).test(t) ? t : null;`,
    { timeoutMs }, pattern.source);
}

// The keychain outlives the app: whatever happened, the next test must start signed out.
export async function closeSignedOut(app) {
  await app.session.invoke("auth_logout").catch(() => {});
  await app.close();
}

/** The application launched with `options` (as launchApp takes them) and signed in. */
export async function launchSignedIn(options) {
  const app = await launchApp(options);
  try {
    await signIn(app.session);
  } catch (e) {
    await closeSignedOut(app);
    throw e;
  }
  return app;
}

/** Goes to the point of sale and waits for its first tiles; the error says what the screen showed. */
export async function openPos(session) {
  await session.waitFor(
    `if (location.pathname === "/pos") return true;
     const link = [...document.querySelectorAll("a, button")].find((e) => e.textContent.trim() === "Point de vente");
     link?.click();
     return null;`,
    { timeoutMs: 30000, intervalMs: 500 });
  try {
    await session.waitFor(`return document.querySelectorAll('[data-testid="pos-tile"]').length > 0 ? true : null`, { timeoutMs: 60000 });
  } catch (e) {
    const seen = await session.execute(
      `return [location.pathname, document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "",
               document.querySelector('[data-testid="pos-catalogue-empty"]')?.textContent ?? "",
               document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? ""].join(" | ")`);
    throw new Error(`${e.message}\nscreen: ${seen}`);
  }
}

/** The point-of-sale cart as the screen shows it: [title, quantity] per line, top first. */
export const cartLines = (session) =>
  session.execute(
    `return [...document.querySelectorAll('[data-testid="pos-cart-line"]')].map((l) => [
       l.querySelector('[data-testid="pos-cart-line-title"]').textContent,
       Number(l.querySelector('[data-testid="pos-cart-line-quantity"]').textContent),
     ]);`);

/** Clicks the first enabled button under `scope` whose text starts with `label`, once there is one. */
export async function clickButton(session, scope, label) {
  await session.waitFor(
    `const b = [...document.querySelectorAll(arguments[0] + " button")].find((e) => e.textContent.trim().startsWith(arguments[1]) && !e.disabled);
     if (!b) return null;
     b.click();
     return true;`,
    {}, scope, label);
}

/** Sets a React-controlled field or choice as typing would, whatever it held before. */
export async function typeInto(session, css, text) {
  await session.waitFor(`return document.querySelector(arguments[0]) ? true : null`, {}, css);
  await session.execute(
    `const field = document.querySelector(arguments[0]);
     const proto = field instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(field, arguments[1]);
     field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));`, css, text);
}

/** Clicks the first tile whose text holds `text`, once there is one. */
export function clickTile(session, text, options = {}) {
  return session.waitFor(
    `const tile = [...document.querySelectorAll('[data-testid="pos-tile"]')].find((t) => t.textContent.includes(arguments[0]));
     if (!tile) return null;
     tile.click();
     return true;`, options, text);
}

/**
 * Sells one "Savon noir" in cash, paid exactly; returns the message shown once the sale is
 * stored (a receipt that fails at once may already have replaced it).
 */
export async function sellOneSoap(session) {
  await typeInto(session, '[data-testid="pos-search"]', "Savon noir");
  await clickTile(session, "Savon noir").catch(async (e) => {
    const seen = await session.execute(`return [location.pathname, document.querySelectorAll('[data-testid="pos-tile"]').length,
      document.querySelector('[data-testid="pos-search"]')?.value, document.querySelector('[data-testid="pos-message-text"]')?.textContent,
      [...document.querySelectorAll('[role="dialog"]')].map((d) => d.textContent.slice(0, 80))].join(" | ")`);
    throw new Error(`${e.message}\nscreen: ${seen}`);
  });
  await clickButton(session, "body", "Encaisser");
  await session.waitFor(`return document.querySelector('[data-testid="pos-payment-dialog"]') ? true : null`);
  const before = await session.execute(`return document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? ""`);
  await clickButton(session, '[data-testid="pos-payment-dialog"]', "Terminer");
  return session.waitFor(
    `const t = document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "";
     return t !== arguments[0] && t !== "" ? t : null;`, { timeoutMs: 20000 }, before);
}

/** The company's order with `reference` once it has reached the simulator. */
export async function syncedOrder(sim, company, reference) {
  for (let i = 0; i < 60; i++) {
    const order = (await sim.records(company, "orders")).find((o) => o.reference === reference);
    if (order) return order;
    await new Promise((r) => setTimeout(r, 500));
  }
  throw new Error(`order ${reference} never reached the simulator`);
}

/** Opens the order history and unfolds the order with this reference. */
export async function openHistoryOrder(session, reference) {
  await session.click('[data-testid="pos-history-button"]');
  await session.waitFor(
    `const row = [...document.querySelectorAll('[data-testid="pos-history-order"]')]
       .find((r) => r.querySelector('[data-testid="pos-history-reference"]').textContent === arguments[0]);
     if (!row) return null;
     row.querySelector("button").click();
     return true;`, { timeoutMs: 20000 }, reference);
}
