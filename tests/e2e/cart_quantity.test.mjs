// Cart lines in the real window: a quantity typed with real key presses (more than the stock sets
// the stock and says so; Escape leaves the line as it was), and a long configured title that
// reads on a wide column, name and options each on at most two lines.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { KEYS } from "./lib/webdriver.mjs";
import { cartLines, clickButton, clickTile, closeSignedOut, launchSignedIn, openPos, platformFixture, typeInto, waitForSyncStatus } from "./lib/fixture.mjs";

const FIELD = '[data-testid="pos-cart-line-quantity-input"]';

describe("cart lines", () => {
  const platform = platformFixture({ home: "cart-quantity" });

  it("caps a typed 24 at a stock of 10 with the stock message, and shows a long menu on a wide column", async () => {
    const { browser: akwa, home } = platform;
    const app = await launchSignedIn({ home, env: akwa.env });
    try {
      const { session } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);

      // A tray of eggs: 10 in stock.
      await typeInto(session, '[data-testid="pos-search"]', "plateau de 30");
      await clickTile(session, "Œufs frais");
      await session.waitFor(`return document.querySelector('[data-testid="pos-cart-line-quantity"]') ? true : null`);
      assert.deepEqual(await cartLines(session), [["Œufs frais (plateau de 30)", 1]]);

      // A click on the quantity opens its field, focused; the keys typed go there.
      await session.click('[data-testid="pos-cart-line-quantity"]');
      await session.waitFor(`return document.activeElement?.matches(arguments[0]) ? true : null`, {}, FIELD);
      await session.pressKeys([KEYS.BACKSPACE, "2", "4", KEYS.ENTER]);
      await session.waitFor(`return document.querySelector(arguments[0]) ? null : true`, {}, FIELD);
      assert.deepEqual(await cartLines(session), [["Œufs frais (plateau de 30)", 10]]);
      assert.equal(
        await session.execute(`return document.querySelector('[data-testid="pos-message-text"]')?.textContent`),
        "Quantité maximale en stock atteinte.");
      // The focus is back on the quantity, outside any field: a scan would be heard.
      assert.equal(await session.execute(`return document.activeElement?.dataset.testid`), "pos-cart-line-quantity");

      // Enter on the focused quantity opens the field again; Escape leaves the line as it was.
      await session.pressKeys([KEYS.ENTER]);
      await session.waitFor(`return document.activeElement?.matches(arguments[0]) ? true : null`, {}, FIELD);
      await session.pressKeys([KEYS.BACKSPACE, "3", KEYS.ESCAPE]);
      await session.waitFor(`return document.querySelector(arguments[0]) ? null : true`, {}, FIELD);
      assert.deepEqual(await cartLines(session), [["Œufs frais (plateau de 30)", 10]]);

      // The menu with an option in each of its four groups.
      await typeInto(session, '[data-testid="pos-search"]', "ndolé");
      await clickTile(session, "Menu ndolé");
      await session.waitFor(`return document.querySelector('[data-testid="pos-option-dialog"]') ? true : null`);
      for (const option of ["Plantain mûr", "Crevettes", "Jus de foléré", "Piment", "Ajouter — "]) {
        await clickButton(session, '[data-testid="pos-option-dialog"]', option);
      }
      await session.waitFor(`return document.querySelectorAll('[data-testid="pos-cart-line"]').length === 2 ? true : null`);
      const title = "Menu ndolé: Plantain mûr; Crevettes; Jus de foléré; Piment";
      assert.equal((await cartLines(session))[0][0], title);
      const shape = await session.execute(
        `const box = document.querySelector('[data-testid="pos-cart-line-title"]');
         const lines = (p) => Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight));
         return { width: Math.round(box.getBoundingClientRect().width), name: lines(box.children[0] ?? box), options: box.children[1] ? lines(box.children[1]) : null };`);
      assert.ok(shape.width >= 200 && shape.name === 1 && shape.options !== null && shape.options <= 2, JSON.stringify(shape));
    } finally {
      await closeSignedOut(app);
    }
  });
});
