// The counter with real key presses, scans at a scanner's cadence through the X server: no scan is
// lost after a sale paid with the mouse, after a dialog, after F1 and Escape or with a search in
// the field; a keyboard-only sale; a quantity typed before a scan; typing moves to the search.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { KEYS, select } from "./lib/webdriver.mjs";
import { cartLines, closeSignedOut, launchSignedIn, openPos, platformFixture, waitForSyncStatus } from "./lib/fixture.mjs";

const HAND = { pauseMs: 150 };

const message = (session) => session.execute(`return document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? ""`);

/** The message once it is `expected`; the error says what the screen showed instead. */
async function messageIs(session, expected) {
  try {
    await session.waitFor(
      `return document.querySelector('[data-testid="pos-message-text"]')?.textContent === arguments[0] ? true : null`,
      { timeoutMs: 10000 }, expected);
  } catch {
    const seen = await session.execute(
      `return { message: document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? null,
                search: document.querySelector('[data-testid="pos-search"]').value,
                focus: document.activeElement?.dataset.testid ?? document.activeElement?.tagName,
                gaps: window.__keyGaps?.slice(-16) };`);
    assert.fail(`expected the message ${JSON.stringify(expected)}, screen: ${JSON.stringify(seen)}`);
  }
}

/**
 * Once the page's main thread has been free for a while: a sale's printing and sync hold it in
 * long tasks, between which a scan's keys would wait.
 */
async function pageIsQuiet(session) {
  for (let attempt = 0; attempt < 50; attempt++) {
    const lateness = await session.executeAsync(
      `const done = arguments[0];
       let worst = 0, ticks = 0, last = performance.now();
       const tick = () => {
         const now = performance.now();
         worst = Math.max(worst, now - last - 10);
         last = now;
         if (++ticks < 15) setTimeout(tick, 10); else done(worst);
       };
       setTimeout(tick, 10);`);
    if (lateness < 15) return;
  }
  assert.fail("the page never went quiet");
}

/** A wedge scan: the code's digits and Enter through the X server, a few ms apart, as a scanner types. */
async function scan(app, code) {
  const { session } = app;
  await session.waitFor(`return document.querySelector("body > iframe[aria-hidden]") ? null : true`, { timeoutMs: 20000 });
  await pageIsQuiet(session);
  await session.execute(`window.__keyGaps = []; window.__lastKey = null;`);
  app.typeThroughX([...code, "Return"]);
  // The server has the keys; the page may not have them yet.
  await session.waitFor(`return (window.__keyGaps?.length ?? 0) >= arguments[0] ? true : null`, { timeoutMs: 10000 }, code.length);
}

/** The cart once it holds `expected` ([title, quantity] per line); the error shows what it held. */
async function cartIs(session, expected) {
  const want = JSON.stringify(expected);
  await session.waitFor(
    `return JSON.stringify([...document.querySelectorAll('[data-testid="pos-cart-line"]')].map((l) => [
       l.querySelector('[data-testid="pos-cart-line-title"]').textContent,
       Number(l.querySelector('[data-testid="pos-cart-line-quantity"]').textContent)])) === arguments[0] ? true : null`,
    { timeoutMs: 10000 }, want)
    .catch(async () => assert.deepEqual(await cartLines(session), expected));
}

const focused = (session) =>
  session.execute(`return document.activeElement?.dataset.testid ?? document.activeElement?.tagName ?? null`);

async function focusIs(session, testId) {
  await session.waitFor(`return document.activeElement?.dataset.testid === arguments[0] ? true : null`, { timeoutMs: 5000 }, testId)
    .catch(async () => assert.fail(`focus on ${await focused(session)}, expected ${testId}; ${JSON.stringify(await session.execute("return window.__focusLog"))}`));
}

/** The element of the first tile whose text holds `title`, once shown. */
const tileOf = (session, title) =>
  session.waitFor(
    `return [...document.querySelectorAll('[data-testid="pos-tile"]')].find((t) => t.textContent.includes(arguments[0])) ?? null`,
    {}, title);

/** The element of the first enabled button under `scope` whose text starts with `label`. */
const buttonOf = (session, scope, label) =>
  session.waitFor(
    `return [...document.querySelectorAll(arguments[0] + " button")].find((b) => b.textContent.trim().startsWith(arguments[1]) && !b.disabled) ?? null`,
    {}, scope, label);

const searchShows = (session, text) =>
  session.waitFor(`return document.querySelector('[data-testid="pos-grid-scroll"]')?.dataset.search === arguments[0] ? true : null`, {}, text);

/** Types into the search field with real key presses at a person's pace, after a click on it. */
async function searchFor(session, text) {
  await session.click('[data-testid="pos-search"]');
  await session.execute(`document.querySelector('[data-testid="pos-search"]').select()`);
  await session.pressKeys([...text], HAND);
  await searchShows(session, text);
}

/** Pays the cart with the mouse: "Encaisser", then "Terminer" with the amount proposed. */
async function payWithTheMouse(session) {
  await session.clickElement(await buttonOf(session, "body", "Encaisser"));
  await session.waitFor(`return document.querySelector('[data-testid="pos-payment-dialog"]') ? true : null`);
  await session.clickElement(await buttonOf(session, '[data-testid="pos-payment-dialog"]', "Terminer"));
  await session.waitFor(`return (document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "").startsWith("Vente ") &&
    !document.querySelector('[data-testid="pos-payment-dialog"]') ? true : null`, { timeoutMs: 20000 });
}

async function barcodeOf(session, title) {
  const [{ barcode }] = await select(session,
    `SELECT v.barcode FROM product_variants v JOIN products p ON p.id = v.product_id
      WHERE p.title = ? AND v._deleted = 0 AND v.barcode IS NOT NULL ORDER BY v.position LIMIT 1`, [title]);
  return barcode;
}

describe("the till from the keyboard and the scanner", () => {
  const platform = platformFixture({ home: "till-keyboard" });
  let app;
  let session;
  let soap;
  let eggs;
  let pasta;

  before(async () => {
    app = await launchSignedIn({ home: platform.home, env: platform.browser.env });
    session = app.session;
    await waitForSyncStatus(session, /^À jour/);
    await openPos(session);
    soap = await barcodeOf(session, "Savon noir");
    eggs = await barcodeOf(session, "Œufs frais (plateau de 30)");
    pasta = await barcodeOf(session, "Spaghetti 500 g");
    // The gaps between the key presses the page receives, for the failure messages.
    await session.execute(
      `window.addEventListener("keydown", (e) => {
         const now = performance.now();
         if (window.__lastKey !== null && window.__keyGaps) window.__keyGaps.push(Math.round(now - window.__lastKey));
         window.__lastKey = now;
       }, true);
       window.__lastKey = null;
       window.__focusLog = [];
       document.addEventListener("focusin", (e) => window.__focusLog.push("in:" + (e.target.dataset?.testid ?? e.target.tagName)), true);
       document.addEventListener("focusout", (e) => window.__focusLog.push("out:" + (e.target.dataset?.testid ?? e.target.tagName) + ">" + (e.relatedTarget?.tagName ?? "none")), true);`);
  });
  after(async () => {
    if (app) await closeSignedOut(app);
  });

  it("closes the shop list on Escape", async () => {
    await session.click('[data-testid="pos-shop-selector"]');
    await session.waitFor(`return document.querySelector('[data-testid="pos-shop-selector"]').getAttribute("aria-expanded") === "true" ? true : null`);
    await session.pressKeys([KEYS.ESCAPE]);
    await session.waitFor(`return document.querySelector('[data-testid="pos-shop-selector"]').getAttribute("aria-expanded") === "false" ? true : null`,
      { timeoutMs: 5000 });
  });

  it("hears the scan after a sale paid with the mouse, and the next customer's search starts empty", async () => {
    await searchFor(session, "Savon");
    await session.clickElement(await tileOf(session, "Savon noir"));
    await payWithTheMouse(session);
    await focusIs(session, "pos-screen");
    assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-search"]').value`), "");
    await scan(app, soap);
    await cartIs(session, [["Savon noir", 1]]);
    await messageIs(session, "Savon noir ajouté au panier.");
  });

  it("hears the scan after the options dialog is closed", async () => {
    await searchFor(session, "Poulet DG");
    await session.clickElement(await tileOf(session, "Poulet DG"));
    await session.waitFor(`return document.querySelector('[data-testid="pos-option-dialog"]') ? true : null`);
    await session.clickElement(await buttonOf(session, '[data-testid="pos-option-dialog"]', "Annuler"));
    await session.waitFor(`return document.querySelector('[data-testid="pos-option-dialog"]') ? null : true`);
    await scan(app, soap);
    await cartIs(session, [["Savon noir", 2]]);
    await messageIs(session, "Savon noir ajouté au panier.");
  });

  it("hears the scan after F1 then Escape", async () => {
    await session.pressKeys([KEYS.F1]);
    await focusIs(session, "pos-search");
    await session.pressKeys([KEYS.ESCAPE]);
    await focusIs(session, "pos-screen");
    await scan(app, soap);
    await cartIs(session, [["Savon noir", 3]]);
    await messageIs(session, "Savon noir ajouté au panier.");
  });

  it("with the search field holding a search: a scan adds, an exact barcode adds, a partial text searches", async () => {
    await searchFor(session, "savon");
    await focusIs(session, "pos-search");
    // The scanner types into the field: the code is a scan and the search stays.
    await scan(app, soap);
    await cartIs(session, [["Savon noir", 4]]);
    await messageIs(session, "Savon noir ajouté au panier.");
    assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-search"]').value`), "savon");

    // A barcode typed by hand, then Enter: added as a scan, and the field empties.
    await session.execute(`document.querySelector('[data-testid="pos-search"]').select()`);
    await session.pressKeys([...pasta], HAND);
    await searchShows(session, pasta);
    await session.pressKeys([KEYS.ENTER]);
    await messageIs(session, "Spaghetti 500 g ajouté au panier.");
    await session.waitFor(`return document.querySelector('[data-testid="pos-search"]').value === "" ? true : null`);
    await focusIs(session, "pos-screen");
    assert.deepEqual(await cartLines(session), [["Spaghetti 500 g", 1], ["Savon noir", 4]]);

    // Part of a name, then Enter: it goes on searching, nothing is added.
    await searchFor(session, "sav");
    const before = await message(session);
    await session.pressKeys([KEYS.ENTER]);
    await searchShows(session, "sav");
    assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-search"]').value`), "sav");
    assert.equal(await message(session), before);
    assert.deepEqual(await cartLines(session), [["Spaghetti 500 g", 1], ["Savon noir", 4]]);
    assert.equal(await focused(session), "pos-search");
  });

  it("on a tile: Escape gives the screen back and Enter never adds the tile again", async () => {
    await session.pressKeys([KEYS.ARROW_DOWN]);
    await session.waitFor(`return document.activeElement?.dataset.index === "0" ? true : null`);
    await session.pressKeys([KEYS.ESCAPE]);
    await focusIs(session, "pos-screen");

    await session.pressKeys([KEYS.F1, KEYS.ARROW_DOWN]);
    await session.waitFor(`return document.activeElement?.dataset.index === "0" ? true : null`);
    const lines = await cartLines(session);
    await session.pressKeys([KEYS.ENTER]);
    // Enter opens checkout, as the footer says.
    await session.waitFor(`return document.querySelector('[data-testid="pos-payment-dialog"]') ? true : null`, { timeoutMs: 5000 });
    await session.pressKeys([KEYS.ESCAPE]);
    await session.waitFor(`return document.querySelector('[data-testid="pos-payment-dialog"]') ? null : true`);
    await focusIs(session, "pos-screen");
    assert.deepEqual(await cartLines(session), lines);
  });

  it("sells one scanned item with two key presses after the scan", async () => {
    await payWithTheMouse(session);
    await focusIs(session, "pos-screen");
    await scan(app, soap);
    await messageIs(session, "Savon noir ajouté au panier.");
    const before = await message(session);
    // Open checkout from anywhere, then Enter in the amount field, which holds the total: "Terminer".
    await session.pressKeys([KEYS.F12]);
    await session.waitFor(`return document.activeElement?.dataset.testid === "pos-payment-amount" ? true : null`, { timeoutMs: 5000 });
    await session.pressKeys([KEYS.ENTER]);
    await session.waitFor(
      `const t = document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "";
       return t !== arguments[0] && t.startsWith("Vente ") ? true : null`, { timeoutMs: 20000 }, before);
    assert.deepEqual(await cartLines(session), []);
    await focusIs(session, "pos-screen");
  });

  it("adds the quantity typed before a scan, up to the stock", async () => {
    assert.equal(Number((await select(session,
      `SELECT v.stock_quantity AS q FROM product_variants v WHERE v.barcode = ? AND v.follow_stock = 1`, [eggs]))[0].q), 10);
    await focusIs(session, "pos-screen");
    await session.pressKeys([..."24*"], HAND);
    await messageIs(session, "Quantité 24 pour le prochain article.");
    await focusIs(session, "pos-screen");
    await scan(app, eggs);
    await cartIs(session, [["Œufs frais (plateau de 30)", 10]]);
    await messageIs(session, "Quantité maximale en stock atteinte.");
  });

  it("moves what is typed at a person's pace on the screen into the search field", async () => {
    await searchFor(session, "Savon");
    await session.clickElement(await tileOf(session, "Savon noir"));
    await session.pressKeys([..."riz"], HAND);
    await searchShows(session, "riz");
    await focusIs(session, "pos-search");
    assert.equal(await session.execute(`return document.querySelector('[data-testid="pos-search"]').value`), "riz");
  });
});
