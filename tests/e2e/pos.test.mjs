// The point of sale in the real application against the simulator's demo company: search, a
// scan typed into the window as a wedge scanner does, a configured product through its dialog,
// and the same cart after a restart.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { launchApp, select } from "./lib/webdriver.mjs";
import { cartLines, clickButton, clickTile, closeSignedOut, launchSignedIn, openPos, platformFixture, waitForFrame, waitForSyncStatus } from "./lib/fixture.mjs";

const messageShown = (session) =>
  session.waitFor(`return document.querySelector('[data-testid="pos-message-text"]')?.textContent || null`, { timeoutMs: 10000 });

/**
 * Key presses on the page with no pause between them, as a wedge scanner types. Dispatched in the
 * page: the driver's own key actions arrive 40 to 100 ms apart on a loaded machine, slower than
 * any scanner, and would be taken for hand typing.
 */
function scanIntoWindow(session, code) {
  return session.execute(
    `for (const key of [...arguments[0], "Enter"]) {
       document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
     }`, code);
}

describe("point of sale", () => {
  const platform = platformFixture({ home: "pos" });

  it("finds, scans and configures products, and keeps the cart across a restart", async () => {
    const { browser: akwa, home } = platform;
    let app = await launchSignedIn({ home, env: akwa.env });
    try {
      const { session } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);

      // Search: the grid answers the text typed into the field.
      const search = await session.findCss('[data-testid="pos-search"]');
      await session.cmd("POST", `/element/${search}/value`, { text: "spaghetti" });
      const titles = await session.waitFor(
        `const grid = document.querySelector('[data-testid="pos-grid-scroll"]');
         if (grid?.dataset.search !== "spaghetti") return null;
         return [...document.querySelectorAll('[data-testid="pos-tile-title"]')].map((t) => t.textContent);`);
      assert.deepEqual(titles, ["Spaghetti 500 g"]);
      await session.click('button[aria-label="Effacer la recherche"]');

      // A wedge scan: digits and Enter typed into the window, not into a field.
      const [{ barcode }] = await select(session,
        `SELECT v.barcode FROM product_variants v JOIN products p ON p.id = v.product_id
          WHERE p.title = 'Spaghetti 500 g' AND v._deleted = 0`);
      await session.execute("document.activeElement?.blur()");
      await scanIntoWindow(session, barcode);
      assert.equal(await messageShown(session), "Spaghetti 500 g ajouté au panier.");
      assert.deepEqual(await cartLines(session), [["Spaghetti 500 g", 1]]);

      // A configured product: two required groups, one choice each.
      await session.findCss('[data-testid="pos-search"]');
      await session.cmd("POST", `/element/${search}/value`, { text: "braisé" });
      await session.waitFor(
        `return document.querySelector('[data-testid="pos-grid-scroll"]')?.dataset.search === "braisé" ? true : null`);
      const [{ title: fish }] = await select(session, "SELECT title FROM products WHERE menus LIKE '%grp_braise_accomp%'");
      await clickTile(session, fish);
      await session.waitFor(`return document.querySelector('[data-testid="pos-option-dialog"]') ? true : null`);
      await clickButton(session, '[data-testid="pos-option-dialog"]', "Frites de patate douce");
      await clickButton(session, '[data-testid="pos-option-dialog"]', "Fort");
      await clickButton(session, '[data-testid="pos-option-dialog"]', "Ajouter — ");
      const expected = [[`${fish}: Frites de patate douce; Fort`, 1], ["Spaghetti 500 g", 1]];
      await session.waitFor(
        `return document.querySelectorAll('[data-testid="pos-cart-line"]').length === 2 ? true : null`);
      assert.deepEqual(await cartLines(session), expected);

      // The active cart is written shortly after the last change.
      await session.waitFor(
        `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: "SELECT cart_json FROM pos_drafts WHERE id LIKE 'active:%'", values: [] })
           .then((rows) => rows.some((r) => JSON.parse(r.cart_json).items.length === 2) ? true : null)`);
      await app.close();

      app = await launchApp({ home, env: akwa.env });
      await waitForFrame(app.session);
      await openPos(app.session);
      await app.session.waitFor(
        `return document.querySelectorAll('[data-testid="pos-cart-line"]').length === 2 ? true : null`);
      assert.deepEqual(await cartLines(app.session), expected);
    } finally {
      await closeSignedOut(app);
    }
  });
});
