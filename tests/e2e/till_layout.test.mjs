// The till at the smallest window the app allows, in the real webview: every header control in
// reach, the search field close under the bars, a grid that a message never moves, French date
// controls, and the keyboard path from the search field into the grid and back to the screen out
// of a dialog.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { KEYS } from "./lib/webdriver.mjs";
import { clickTile, closeSignedOut, launchSignedIn, openPos, platformFixture, typeInto, waitForSyncStatus } from "./lib/fixture.mjs";

describe("the till at the minimum window size", () => {
  const platform = platformFixture({ home: "till-layout" });

  it("keeps the header in reach, the search field close under the bars, and the keyboard path", async () => {
    const { browser: akwa, home } = platform;
    const app = await launchSignedIn({ home, env: akwa.env });
    try {
      const { session } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);
      await session.setWindowRect({ width: 900, height: 600 });
      await session.waitFor(`return innerWidth <= 900 ? true : null`);

      // Every control of the header lies inside the window and is the element found at its centre.
      const outside = await session.execute(
        `return [...document.querySelectorAll('[data-testid="pos-header"] a, [data-testid="pos-header"] button')]
           .filter((e) => {
             const r = e.getBoundingClientRect();
             const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
             return r.left < 0 || r.right > innerWidth || !(hit && e.contains(hit));
           })
           .map((e) => e.getAttribute("aria-label") || e.textContent);`);
      assert.deepEqual(outside, []);

      // Without a message, the search field sits right under the bars above it: the message's own
      // line, kept so that nothing moves when one comes.
      await session.execute(`document.querySelector('button[aria-label="Fermer le message"]')?.click()`);
      const band = await session.waitFor(
        `if (document.querySelector('[data-testid="pos-message"]')) return null;
         const slot = document.querySelector('[data-testid="pos-message-slot"]');
         const bar = document.querySelector('[data-testid="pos-cash-panel"]') ?? document.querySelector('[data-testid="pos-header"]');
         const field = document.querySelector('[data-testid="pos-search"]').closest("label");
         return { gap: field.getBoundingClientRect().top - slot.getBoundingClientRect().bottom,
                  slot: slot.getBoundingClientRect().height, slotGap: slot.getBoundingClientRect().top - bar.getBoundingClientRect().bottom };`);
      assert.ok(band.gap <= 12 && band.slot <= 48 && band.slotGap <= 1, JSON.stringify(band));

      // A message comes (a code scanned into the window that no product has) and goes (its close
      // button, clicked by the driver): the grid never moves, and a tile is still the element
      // found at its centre while the message shows.
      const gridTop = () => session.execute(`return document.querySelector('[data-testid="pos-grid-scroll"]').getBoundingClientRect().top`);
      const top = await gridTop();
      await session.execute(
        `document.activeElement?.blur();
         for (const key of [..."0000000000000", "Enter"]) {
           document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
         }`);
      await session.waitFor(`return document.querySelector('[data-testid="pos-message"]') ? true : null`);
      assert.equal(await gridTop(), top);
      assert.equal(
        await session.execute(
          `const tile = document.querySelector('[data-testid="pos-tile"]');
           const r = tile.getBoundingClientRect();
           return tile.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));`),
        true);
      await session.click('button[aria-label="Fermer le message"]');
      await session.waitFor(`return document.querySelector('[data-testid="pos-message"]') ? null : true`);
      assert.equal(await gridTop(), top);

      // The webview speaks French: its language, and the page's.
      assert.deepEqual(await session.execute(`return [navigator.language, document.documentElement.lang]`), ["fr-FR", "fr"]);

      // Down from the search field enters the grid at its first tile.
      await session.execute(`document.querySelector('[data-testid="pos-search"]').focus()`);
      await session.pressKeys([KEYS.ARROW_DOWN]);
      await session.waitFor(`return document.activeElement?.dataset.index === "0" ? true : null`);

      // A dialog opened from the header closes on Escape and gives the focus back to the button
      // that opened it (the scanner is heard wherever the focus is).
      await session.click('[data-testid="pos-printer-settings"]');
      await session.waitFor(`return document.querySelector('[data-testid="printer-settings-dialog"]') ? true : null`);
      await session.pressKeys([KEYS.ESCAPE]);
      await session.waitFor(
        `return !document.querySelector('[data-testid="printer-settings-dialog"]') && document.activeElement?.dataset.testid === "pos-printer-settings" ? true : null`);

      // A booking chosen among a product's variants: once it is added, neither dialog stays open
      // and the focus is back on the screen.
      const toggle = 'button[aria-label="Produits / variantes"]';
      if ((await session.execute(`return document.querySelector(arguments[0]).getAttribute("aria-pressed")`, toggle)) === "true") {
        await session.click(toggle);
      }
      await typeInto(session, '[data-testid="pos-search"]', "Tresses");
      await clickTile(session, "Tresses africaines");
      await session.waitFor(
        `const picker = document.querySelector('[data-testid="pos-variant-picker"]');
         const choice = picker && [...picker.querySelectorAll("button")].find((b) => b.textContent.includes("Tresses courtes"));
         if (!choice) return null;
         choice.click();
         return true;`);
      await session.waitFor(
        `const dialog = document.querySelector('[data-testid="pos-professional-dialog"]');
         const box = dialog?.querySelector('input[type="checkbox"]');
         if (!box) return null;
         box.click();
         return true;`);
      await session.waitFor(
        `const add = [...document.querySelectorAll('[data-testid="pos-professional-dialog"] button')].find((b) => b.textContent.trim() === "Ajouter au panier");
         if (!add || add.disabled) return null;
         add.click();
         return true;`);
      await session.waitFor(
        `return !document.querySelector('[role="dialog"][aria-modal="true"]') && document.activeElement?.dataset.testid === "pos-screen" ? true : null`);
      // The cart sits in a drawer at this width: the line is read from the saved active cart.
      await session.waitFor(
        `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: "SELECT cart_json FROM pos_drafts WHERE id LIKE 'active:%'", values: [] })
           .then((rows) => rows.some((r) => JSON.parse(r.cart_json).items.some((l) => l.title.includes("Tresses courtes"))) ? true : null)`);
    } finally {
      await closeSignedOut(app);
    }
  });
});
