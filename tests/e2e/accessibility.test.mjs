// Every screen and dialog of the real application, as the shop staff reach them on a touch
// screen: axe-core's WCAG 2.0/2.1/2.2 A and AA and best-practice rules find no serious or
// critical violation (the platform's embedded page left out), every control is a target of at
// least 44 × 44 px, the focus ring is visible, and the focus goes back to the control that opened
// a dialog.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";
import { KEYS, launchApp, select, waitForBoot } from "./lib/webdriver.mjs";
import {
  clickButton,
  clickTile,
  closeSignedOut,
  launchSignedIn,
  openPos,
  platformFixture,
  typeInto,
  waitForSyncStatus,
} from "./lib/fixture.mjs";
import { browserThatAnswers } from "./lib/sim.mjs";

const AXE_SOURCE = readFileSync(new URL("../../ui/node_modules/axe-core/axe.min.js", import.meta.url), "utf8");
const RULE_SETS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];
const MIN_TARGET = 44;
// Moderate for axe-core, yet content outside any landmark is content a reader's landmark keys skip.
const ALSO_FAILING = ["region", "landmark-one-main"];

/** axe-core's serious and critical violations (and `ALSO_FAILING`) on the page as it is now, one line per element. */
async function axeViolations(session, screen) {
  await session.execute(`if (!window.axe) { ${AXE_SOURCE}\n }`);
  const found = await session.executeAsync(
    `const [tags, also, done] = arguments;
     axe.run({ include: [document], exclude: [['[data-testid="embedded-layer"] iframe']] },
       { runOnly: { type: "tag", values: tags }, iframes: false, resultTypes: ["violations"] })
       .then((r) => done(r.violations.filter((v) => v.impact === "serious" || v.impact === "critical" || also.includes(v.id)).flatMap((v) =>
         v.nodes.map((n) => v.id + " (" + v.impact + ") " + n.target.join(" ") + ": " + (n.failureSummary ?? "").replace(/\\s+/g, " ").slice(0, 300)))),
         (e) => done(["axe failed: " + String(e)]));`,
    RULE_SETS, ALSO_FAILING);
  return found.map((line) => `${screen}: ${line}`);
}

/**
 * Controls a finger must hit, under 44 px wide or high: buttons, links, tiles, options, fields
 * (a field's label when it wraps it, as a tap on the label reaches the field).
 */
async function smallTargets(session, screen) {
  const found = await session.execute(
    `const min = arguments[0];
     const selector = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="option"], [role="radio"], [role="menuitem"], [role="tab"], [tabindex="0"]';
     const seen = new Set();
     const out = [];
     for (const e of document.querySelectorAll(selector)) {
       if (e.tagName === "IFRAME" || e.closest('[aria-hidden="true"]')) continue;
       const target = (e instanceof HTMLInputElement && e.closest("label")) || e;
       if (seen.has(target)) continue;
       seen.add(target);
       const r = target.getBoundingClientRect();
       const style = getComputedStyle(target);
       if (r.width === 0 || r.height === 0 || style.visibility === "hidden") continue;
       // Text only for readers (1 px boxes) is no target.
       if (r.width <= 1 || r.height <= 1) continue;
       if (r.width < min - 0.5 || r.height < min - 0.5) {
         const name = e.getAttribute("aria-label") || e.getAttribute("title") || e.textContent.trim().slice(0, 40) || e.getAttribute("placeholder") || e.tagName;
         out.push(name + " " + Math.round(r.width) + "×" + Math.round(r.height) + (e.dataset.testid ? " [" + e.dataset.testid + "]" : ""));
       }
     }
     return out;`,
    MIN_TARGET);
  return found.map((line) => `${screen}: ${line}`);
}

const TAB = "\uE004";

/**
 * Tabs `presses` times; each control the focus lands on must show a ring (outline or box shadow,
 * 2 px at least) of a colour 3:1 against the ground under it. Lists the ones that do not.
 */
async function faintFocus(session, screen, presses) {
  const problems = [];
  for (let i = 0; i < presses; i++) {
    await session.pressKeys([TAB]);
    const problem = await session.execute(
      `const e = document.activeElement;
       // The platform's page inside its frame is not ours to check.
       if (!e || e === document.body || e.tagName === "IFRAME") return null;
       const rgb = (text) => [...text.matchAll(/rgba?\\(([^)]+)\\)/g)].map((m) => m[1].split(/[ ,\\/]+/).filter(Boolean).map(Number))
         .filter((c) => c.length < 4 || c[3] > 0.5);
       const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
         .reduce((sum, v, k) => sum + v * [0.2126, 0.7152, 0.0722][k], 0);
       const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
       let ground = [255, 255, 255];
       for (let n = e.parentElement; n; n = n.parentElement) {
         const c = rgb(getComputedStyle(n).backgroundColor)[0];
         if (c && (c.length < 4 || c[3] === 1)) { ground = c; break; }
       }
       const colours = [];
       // A field's ring may be drawn by the label around it.
       for (const t of [e, e.closest("label")].filter(Boolean)) {
         const style = getComputedStyle(t);
         if (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2) colours.push(...rgb(style.outlineColor));
         if (style.boxShadow !== "none") colours.push(...rgb(style.boxShadow));
       }
       const best = Math.max(0, ...colours.map((c) => ratio(c, ground)));
       if (best >= 3) return null;
       const name = e.getAttribute("aria-label") || e.dataset.testid || e.textContent.trim().slice(0, 30) || e.tagName;
       return name + ": best ring contrast " + best.toFixed(2) + " on rgb(" + ground.slice(0, 3).join(",") + ")";`);
    if (problem && !problems.includes(problem)) problems.push(problem);
  }
  return problems.map((line) => `${screen}: ${line}`);
}

const focusedTestId = (session) =>
  session.execute(`const e = document.activeElement; return e?.dataset.testid ?? e?.getAttribute("aria-label") ?? e?.tagName ?? null`);

const focusReaches = (session, testId) =>
  session.waitFor(`return document.activeElement?.dataset.testid === arguments[0] ? true : null`, { timeoutMs: 3000 }, testId).then(() => true, () => false);

const waitForDialog = (session, testId) =>
  session.waitFor(`return document.querySelector('[data-testid="${testId}"]') ? true : null`, { timeoutMs: 20000 });

const waitForNoDialog = (session) =>
  session.waitFor(`return document.querySelector('[role="dialog"]') ? null : true`, { timeoutMs: 10000 });

describe("accessibility of every screen", () => {
  const platform = platformFixture();

  it("finds no serious axe violation, no target under 44 px and no faint or lost focus on any screen or dialog, at 1280 × 800 and 900 × 600", async () => {
    const app = await launchSignedIn({ env: platform.browser.env });
    const violations = [];
    const small = [];
    const focus = [];
    const check = async (screen) => {
      violations.push(...(await axeViolations(app.session, screen)));
      small.push(...(await smallTargets(app.session, screen)));
    };
    try {
      const { session } = app;
      await session.setWindowRect({ width: 1280, height: 800 });
      await waitForSyncStatus(session, /^À jour/);
      await check("tableau de bord");
      focus.push(...(await faintFocus(session, "tableau de bord", 25)));

      await session.click('[data-testid="sidebar-toggle"]');
      await session.waitFor(`return document.querySelector('[data-testid="sidebar"]').dataset.collapsed === "true" ? true : null`);
      await check("menu réduit");
      await session.click('[data-testid="sidebar-toggle"]');

      await session.click('[data-testid="user-menu-button"]');
      await session.waitFor(`return document.querySelector('[data-testid="user-menu"]') ? true : null`);
      await check("menu de l'utilisateur");
      await session.pressKeys([KEYS.ESCAPE]);

      await session.click('[data-testid="sync-status-open"]');
      await session.waitFor(`return document.querySelector('[role="dialog"]') ? true : null`);
      await check("envoi vers la plateforme");
      await session.pressKeys([KEYS.ESCAPE]);
      await waitForNoDialog(session);

      await openPos(session);
      await check("point de vente");
      focus.push(...(await faintFocus(session, "point de vente", 30)));

      await session.click('[data-testid="pos-customer-picker"]');
      await session.waitFor(`return document.querySelector('[data-testid="pos-customer-search"]') ? true : null`);
      await check("liste des clients");
      await session.pressKeys([KEYS.ESCAPE]);
      await session.click('[data-testid="pos-add-customer"]');
      await waitForDialog(session, "pos-new-customer-dialog");
      await check("nouveau client");
      await session.pressKeys([KEYS.ESCAPE]);
      await waitForNoDialog(session);

      for (const [opener, screen] of [
        ["pos-open-discounts", "remises"],
        ["pos-open-drafts", "brouillons"],
        ["pos-history-button", "historique"],
        ["pos-report-button", "rapport du jour"],
        ["pos-printer-settings", "réglages d'impression"],
        ["pos-open-scanner", "scanner"],
      ]) {
        // Opened from the keyboard, closed with Escape: the focus goes back to the opener.
        await session.execute(`document.querySelector(arguments[0]).focus()`, `[data-testid="${opener}"]`);
        await session.pressKeys([KEYS.ENTER]);
        await session.waitFor(`return document.querySelector('[role="dialog"]') ? true : null`, { timeoutMs: 20000 });
        await check(screen);
        await session.pressKeys([KEYS.ESCAPE]);
        await waitForNoDialog(session);
        const back = await focusReaches(session, opener);
        if (!back) focus.push(`${screen}: the focus went to ${await focusedTestId(session)}, not back to ${opener}`);
      }

      // A product with variants opens its picker from the products view.
      const [{ title }] = await select(session,
        `SELECT p.title AS title FROM products p JOIN product_variants v ON v.product_id = p.id
         WHERE p._deleted = 0 AND v._deleted = 0 GROUP BY p.id HAVING COUNT(*) > 1 ORDER BY p.title LIMIT 1`);
      const productsView = () => session.execute(`return document.querySelector('button[aria-label="Produits / variantes"]').getAttribute("aria-pressed") === "false"`);
      if (!(await productsView())) await session.click('button[aria-label="Produits / variantes"]');
      await typeInto(session, '[data-testid="pos-search"]', title);
      await clickTile(session, "Dès", { timeoutMs: 20000 });
      await waitForDialog(session, "pos-variant-picker");
      await check("variantes");
      await session.pressKeys([KEYS.ESCAPE]);
      await waitForNoDialog(session);
      await typeInto(session, '[data-testid="pos-search"]', "");

      const closeDialogs = async () => {
        for (let i = 0; i < 3 && (await session.execute(`return document.querySelector('[role="dialog"][aria-modal="true"]') !== null`)); i++) {
          await session.pressKeys([KEYS.ESCAPE]);
          await new Promise((r) => setTimeout(r, 200));
        }
        await waitForNoDialog(session);
      };
      const chooseTile = (text) => clickTile(session, text, { timeoutMs: 20000 });
      // A dish with options, and a service booked with a professional.
      await typeInto(session, '[data-testid="pos-search"]', "Poulet DG");
      await chooseTile("Poulet DG");
      await waitForDialog(session, "pos-option-dialog");
      await check("options");
      await closeDialogs();
      await typeInto(session, '[data-testid="pos-search"]', "Tresses");
      await chooseTile("Tresses africaines");
      await session.waitFor(
        `const picker = document.querySelector('[data-testid="pos-variant-picker"]');
         const choice = picker && [...picker.querySelectorAll("button")].find((b) => b.textContent.includes("Tresses courtes"));
         if (!choice) return null;
         choice.click();
         return true;`, { timeoutMs: 20000 });
      await session.waitFor(
        `const box = document.querySelector('[data-testid="pos-professional-dialog"] input[type="checkbox"]');
         if (!box) return null;
         box.click();
         return true;`, { timeoutMs: 20000 });
      await check("professionnels");
      await closeDialogs();
      await typeInto(session, '[data-testid="pos-search"]', "");

      // The demo company keeps its cash: the drawer line offers to open (or close) the session.
      await session.waitFor(`return document.querySelector('[data-testid="pos-cash-panel-action"]') ? true : null`, { timeoutMs: 20000 });
      await session.click('[data-testid="pos-cash-panel-action"]');
      await session.waitFor(`return document.querySelector('[role="dialog"]') ? true : null`, { timeoutMs: 20000 });
      await check("caisse");
      await session.pressKeys([KEYS.ESCAPE]);
      await waitForNoDialog(session);

      await typeInto(session, '[data-testid="pos-search"]', "Savon noir");
      await clickTile(session, "Savon noir");
      await check("panier");
      await clickButton(session, "body", "Encaisser");
      await waitForDialog(session, "pos-payment-dialog");
      await check("paiement");
      focus.push(...(await faintFocus(session, "paiement", 12)));
      await clickButton(session, '[data-testid="pos-payment-dialog"]', "Terminer");
      await waitForNoDialog(session);
      await session.waitFor(`return /enregistrée/.test(document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "") ? true : null`,
        { timeoutMs: 20000 });
      await check("vente enregistrée");
      if (!(await focusReaches(session, "pos-screen"))) {
        focus.push(`vente enregistrée: the focus is on ${await focusedTestId(session)}, not on the till screen`);
      }

      // A code no product has: the message bar's error.
      await session.execute(`document.querySelector('[data-testid="pos-screen"]').focus()`);
      await new Promise((r) => setTimeout(r, 500));
      app.typeThroughX([..."4000000000009", "Return"]);
      await session.waitFor(`return document.querySelector('[data-testid="pos-message"][role="alert"]') ? true : null`, { timeoutMs: 20000 });
      await check("message d'erreur");

      await session.setWindowRect({ width: 900, height: 600 });
      await session.waitFor(`return innerWidth <= 900 && document.querySelector('[data-testid="pos-open-cart"]') ? true : null`);
      await check("point de vente 900 × 600");
      await session.click('[data-testid="pos-open-cart"]');
      await session.waitFor(`return document.querySelector('[data-testid="pos-cart"]') ? true : null`);
      await check("panier 900 × 600");
      await session.pressKeys([KEYS.ESCAPE]);
    } finally {
      await closeSignedOut(app);
    }
    const report = [
      ...(violations.length > 0 ? ["axe-core violations:", ...violations] : []),
      ...(small.length > 0 ? [`targets under ${MIN_TARGET} px:`, ...small] : []),
      ...(focus.length > 0 ? ["focus:", ...focus] : []),
    ];
    assert.ok(report.length === 0, report.join("\n"));
  });

  it("checks the sign-in screen and its wait for the browser the same way", async () => {
    // A browser that never decides: the app waits on the sign-in.
    const browser = browserThatAnswers("later");
    const app = await launchApp({ env: browser.env });
    try {
      const { session } = app;
      await waitForBoot(session);
      const found = [...(await axeViolations(session, "connexion")), ...(await smallTargets(session, "connexion"))];
      found.push(...(await faintFocus(session, "connexion", 2)));
      await session.click('[data-testid="signin-button"]');
      await session.waitFor(`return document.querySelector('[data-testid="waiting-title"]') ? true : null`);
      found.push(...(await axeViolations(session, "connexion en cours")), ...(await smallTargets(session, "connexion en cours")));
      assert.ok(found.length === 0, found.join("\n"));
    } finally {
      await app.close();
      browser.cleanup();
    }
  });
});
