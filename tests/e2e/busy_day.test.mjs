// A busy day at one till in the real application: 20 sales rung up through the screen while the
// platform drops off the network and comes back, the application killed twice (once with sales
// waiting to be sent, once right after "Terminer") and restarted on its folders. The platform
// ends with every sale once, whole.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { launchApp, select } from "./lib/webdriver.mjs";
import { cartLines, clickButton, closeSignedOut, launchSignedIn, openPos, platformFixture, typeInto, waitForFrame, waitForSyncStatus } from "./lib/fixture.mjs";

const AKWA = "cmp_akwa";

// Demo products with stock to spare: the title on the tile, its price, what the cashier types.
const PRODUCTS = {
  savon: ["Savon noir", 1000, "savon noir"],
  spaghetti: ["Spaghetti 500 g", 500, "spaghetti"],
  soda: ["Soda à l'orange 33 cl", 400, "soda"],
  palme: ["Huile de palme rouge 1 L", 1500, "palme"],
  menage: ["Savon de ménage (lot de 4)", 1200, "ménage"],
  dentifrice: ["Dentifrice menthe 100 ml", 700, "dentifrice"],
  riz: ["Riz parfumé 5 kg", 6500, "riz parfumé 5"],
  lait: ["Lait concentré sucré 397 g", 850, "lait concentré"],
  farine: ["Farine de blé 1 kg", 900, "farine"],
  peigne: ["Peigne afro en bois", 800, "peigne"],
  sel: ["Sel iodé 1 kg", 300, "sel iodé"],
  beignets: ["Beignets-haricots-bouillie", 500, "beignets"],
};

const CASH = "Caisse Akwa";
const CARD = "Carte bancaire (TPE Akwa)";
const ORANGE = "Orange Money";
const MTN = "MTN Mobile Money";

/**
 * The day. `lines`: [product, quantity, how it is found ("tile" on the grid as it opens, else
 * typed into the search)]. `tenders`: [account, amount received]; every tender but the last is
 * taken as a part ("Continuer avec un autre moyen de paiement"), the last one's received amount
 * (the amount due when null) may leave change. `offer`: a discount or a tax picked for the cart.
 */
const DAY = [
  { lines: [["savon", 1]], tenders: [[CASH, null]] },
  { lines: [["spaghetti", 3], ["soda", 2]], tenders: [[CASH, 3000]] },
  { lines: [["riz", 1], ["palme", 1, "tile"]], tenders: [[ORANGE, 5000], [CASH, null]] },
  { lines: [["dentifrice", 2], ["peigne", 1]], tenders: [[MTN, null]] },
  { lines: [["menage", 1], ["lait", 2], ["farine", 1, "tile"]], offer: ["discounts", "Bienvenue -10 %", -0.1], tenders: [[CASH, 5000]] },
  // The network goes down before this one.
  { lines: [["sel", 4], ["beignets", 2, "tile"]], tenders: [[CASH, null]] },
  { lines: [["savon", 2], ["spaghetti", 1]], tenders: [[CARD, null]] },
  { lines: [["soda", 6]], tenders: [[CASH, 3000]] },
  { lines: [["palme", 2], ["riz", 1]], tenders: [[MTN, 4000], [CASH, 6000]] },
  // Killed after this one, offline with sales waiting to be sent.
  { lines: [["lait", 1], ["dentifrice", 1, "tile"]], tenders: [[CASH, null]] },
  { lines: [["peigne", 2], ["farine", 2], ["sel", 1]], offer: ["taxes", "Droit de timbre", 1000], tenders: [[ORANGE, null]] },
  { lines: [["beignets", 3]], tenders: [[CASH, 2000]] },
  { lines: [["menage", 2], ["savon", 1]], tenders: [[CARD, 2000], [ORANGE, null]] },
  // The network is back for this one.
  { lines: [["spaghetti", 2], ["soda", 1], ["lait", 1]], tenders: [[CASH, null]] },
  { lines: [["riz", 1]], tenders: [[CASH, 10000]] },
  // Killed right after "Terminer".
  { lines: [["dentifrice", 1], ["peigne", 1], ["palme", 1, "tile"]], tenders: [[CASH, 2000], [MTN, null]] },
  { lines: [["farine", 1, "tile"], ["sel", 2]], tenders: [[CARD, null]] },
  { lines: [["savon", 1], ["menage", 1], ["beignets", 1, "tile"]], tenders: [[CASH, 5000]] },
  { lines: [["soda", 3], ["spaghetti", 2]], offer: ["discounts", "Bienvenue -10 %", -0.1], tenders: [[MTN, null]] },
  { lines: [["lait", 2], ["riz", 1]], tenders: [[ORANGE, 5000], [CASH, null]] },
];
const NETWORK_DOWN_BEFORE = 5;
const KILLED_OFFLINE_AFTER = 8;
const NETWORK_UP_BEFORE = 13;
const KILLED_ON_TERMINER = 15;

/** What the sale must be on the platform: lines (newest first, as in the cart), total and tenders as [account, amount]. */
function expectedSale(sale) {
  const lines = sale.lines.toReversed().map(([key, quantity]) => [PRODUCTS[key][0], quantity, PRODUCTS[key][1]]);
  const subtotal = lines.reduce((sum, [, quantity, price]) => sum + quantity * price, 0);
  const [kind, , effect] = sale.offer ?? [];
  const total = kind === "discounts" ? subtotal * (1 + effect) : kind === "taxes" ? subtotal + effect : subtotal;
  let remaining = total;
  const payments = sale.tenders.map(([account, received], i) => {
    const amount = i === sale.tenders.length - 1 ? remaining : received;
    remaining -= amount;
    return [account, amount];
  });
  return { lines, total, payments };
}

const cartTotal = async (session) =>
  Number((await session.execute(`return document.querySelector('[data-testid="pos-total"]').textContent`)).replace(/\D/g, ""));

const messageText = (session) =>
  session.execute(`return document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? ""`);

const waitForCart = (session, lines) =>
  session.waitFor(
    `const now = [...document.querySelectorAll('[data-testid="pos-cart-line"]')].map((l) => [
       l.querySelector('[data-testid="pos-cart-line-title"]').textContent,
       Number(l.querySelector('[data-testid="pos-cart-line-quantity"]').textContent)]);
     return JSON.stringify(now) === arguments[0] ? true : null;`,
    {}, JSON.stringify(lines)).catch(async () => {
    const seen = [JSON.stringify(await cartLines(session)), await messageText(session)].join(" | ");
    throw new Error(`cart never became ${JSON.stringify(lines)}: ${seen}`);
  });

/** Puts one line in the cart: its tile clicked (from the opening grid or after a search), then "+". */
async function addLine(session, [key, quantity, way], before) {
  const [title, , search] = PRODUCTS[key];
  // Emptied as the clear button would (the driver's clear is not seen by the page's field).
  await typeInto(session, '[data-testid="pos-search"]', "");
  const text = way === "tile" ? "" : search;
  if (text) await session.cmd("POST", `/element/${await session.findCss('[data-testid="pos-search"]')}/value`, { text });
  await session.waitFor(
    `const grid = document.querySelector('[data-testid="pos-grid-scroll"]');
     if (grid?.dataset.search !== arguments[0]) return null;
     const tile = [...document.querySelectorAll('[data-testid="pos-tile"]')]
       .find((t) => t.querySelector('[data-testid="pos-tile-title"]')?.textContent === arguments[1]);
     if (!tile) return null;
     tile.click();
     return true;`, {}, text, title).catch(async (e) => {
    const seen = await session.execute(
      `return [document.querySelector('[data-testid="pos-grid-scroll"]')?.dataset.search,
               ...[...document.querySelectorAll('[data-testid="pos-tile-title"]')].map((t) => t.textContent)].join(" | ")`);
    throw new Error(`${e.message}\ngrid: ${seen}`);
  });
  // The newest line comes first.
  const lines = [[title, 1], ...before];
  await waitForCart(session, lines);
  for (let q = 2; q <= quantity; q++) {
    await session.click(`button[aria-label="Augmenter ${title}"]`);
    lines[0] = [title, q];
    await waitForCart(session, lines);
  }
  return lines;
}

async function pickOffer(session, [kind, label]) {
  await session.click(`[data-testid="pos-open-${kind}"]`);
  const dialog = `[data-testid="pos-${kind}-dialog"]`;
  await clickButton(session, dialog, label);
  await session.waitFor(
    `return [...document.querySelectorAll(arguments[0] + " button[aria-pressed=true]")].some((b) => b.textContent.startsWith(arguments[1])) ? true : null`,
    {}, dialog, label);
  await clickButton(session, `${dialog} > div:last-child`, "Terminer");
  await session.waitFor(`return document.querySelector(arguments[0]) ? null : true`, {}, dialog);
}

/** Rings the sale up to the payment dialog with every tender but the last taken; "Terminer" is next. */
async function ringUp(session, sale) {
  let lines = [];
  for (const line of sale.lines) lines = await addLine(session, line, lines);
  if (sale.offer) await pickOffer(session, sale.offer);
  const expected = expectedSale(sale);
  assert.equal(await cartTotal(session), expected.total);
  await takeTenders(session, sale);
  return expected;
}

async function takeTenders(session, sale) {
  await clickButton(session, '[data-testid="pos-cart"]', "Encaisser");
  const dialog = '[data-testid="pos-payment-dialog"]';
  await session.waitFor(`return document.querySelector(arguments[0]) ? true : null`, {}, dialog);
  // No printer here: the receipt is not what this day is about.
  await session.execute(
    `const box = [...document.querySelectorAll(arguments[0] + " label")].find((l) => l.textContent.includes("Imprimer le reçu")).querySelector("input");
     if (box.checked) box.click();`, dialog);
  for (const [i, [account, received]] of sale.tenders.entries()) {
    await session.waitFor(
      `const b = [...document.querySelectorAll('[data-testid="pos-payment-account"]')].find((e) => e.textContent.trim() === arguments[0]);
       if (!b) return null;
       if (b.getAttribute("aria-checked") !== "true") b.click();
       return b.getAttribute("aria-checked") === "true" ? true : null;`, {}, account);
    if (received !== null) {
      const amount = await session.findCss('[data-testid="pos-payment-amount"]');
      await session.cmd("POST", `/element/${amount}/clear`, {});
      await session.cmd("POST", `/element/${amount}/value`, { text: String(received) });
      await session.waitFor(
        `return document.querySelector('[data-testid="pos-payment-amount"]').value === arguments[0] ? true : null`, {}, String(received));
    }
    if (i === sale.tenders.length - 1) break;
    await session.click('[data-testid="pos-payment-split"]');
    await clickButton(session, dialog, "Ajouter un paiement");
    await session.waitFor(
      `return document.querySelectorAll('[data-testid="pos-payment-tender"]').length === arguments[0] ? true : null`, {}, i + 1);
  }
  await session.waitFor(
    `return document.querySelector('[data-testid="pos-payment-main"]')?.textContent.trim() === "Terminer" ? true : null`);
}

/** Presses "Terminer" and returns the reference the confirmation gives, once the cart is empty. */
async function finish(session) {
  const before = await messageText(session);
  await session.click('[data-testid="pos-payment-main"]');
  const message = await session.waitFor(
    `const t = document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "";
     return t !== arguments[0] && t.startsWith("Vente ") ? t : null;`, { timeoutMs: 20000 }, before);
  await waitForCart(session, []);
  const reference = /^Vente (#POS_\w+) /.exec(message)?.[1];
  assert.ok(reference, message);
  return reference;
}

/** This till's references in the order history, once every one of `known` is listed. */
async function historyReferences(session, code, known) {
  await session.click('[data-testid="pos-history-button"]');
  const search = await session.findCss('[data-testid="pos-history-search"]');
  await session.cmd("POST", `/element/${search}/value`, { text: `POS_${code}` });
  const references = await session.waitFor(
    `const dialog = document.querySelector('[data-testid="pos-history-dialog"]');
     if (!dialog || dialog.querySelector(".animate-spin")) return null;
     const refs = [...dialog.querySelectorAll('[data-testid="pos-history-reference"]')].map((r) => r.textContent);
     return arguments[0].every((r) => refs.includes(r)) ? refs : null;`,
    { timeoutMs: 20000 }, known);
  await session.click('[data-testid="pos-history-dialog"] button[aria-label="Fermer"]');
  await session.waitFor(`return document.querySelector('[data-testid="pos-history-dialog"]') ? null : true`);
  return references.filter((r) => r.startsWith(`#POS_${code}_`));
}

/** The outbox's rows, whatever their state: sent ones leave it. */
const waitingOperations = (session) => select(session, "SELECT op_id, status, last_error FROM _outbox ORDER BY op_id");

async function setNetwork(sim, up) {
  const res = await sim.control("/__control/network", { up });
  assert.equal(res.status, 200, `network switch: HTTP ${res.status}`);
}

/** Restarted on the same folders, signed in from the keychain: no sign-in screen. */
async function restart(home, env) {
  const app = await launchApp({ home, env });
  await waitForFrame(app.session);
  await openPos(app.session);
  return app;
}

/** Nudges the engine until the top bar shows nothing left to send. */
async function waitUntilNothingPending(session, timeoutMs = 120000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const [label, pending, canSync] = await session.execute(
      `return [document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? "",
               document.querySelector('[data-testid="sync-status-pending"]')?.textContent ?? "",
               !document.querySelector('[data-testid="sync-now"]')?.disabled];`);
    const waiting = await waitingOperations(session);
    // A refused operation never leaves: no point waiting for it.
    assert.deepEqual(waiting.filter((op) => op.status !== "pending"), []);
    if (label.startsWith("À jour") && pending === "" && waiting.length === 0) return;
    if (canSync && !label.startsWith("Synchronisation")) await session.click('[data-testid="sync-now"]');
    await new Promise((r) => setTimeout(r, 500));
  }
  throw new Error(`still waiting to be sent: ${JSON.stringify(await waitingOperations(session))}`);
}

describe("a busy day at the till", () => {
  const platform = platformFixture({ home: "busy-day" });

  it("puts the day's 20 sales on the platform once each through network cuts and two kills", async (t) => {
    const { sim, browser, home } = platform;
    const baseline = (await sim.records(AKWA, "orders")).length;
    const sold = new Map();
    let app = await launchSignedIn({ home, env: browser.env });
    try {
      let { session } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);
      const code = await session.execute(`return document.querySelector('[data-testid="pos-device-code"]').textContent`);

      for (const [i, sale] of DAY.entries()) {
        if (i === NETWORK_DOWN_BEFORE) await setNetwork(sim, false);
        if (i === NETWORK_UP_BEFORE) {
          // Nothing rung up during the cut got through.
          const offline = [...sold.keys()].slice(NETWORK_DOWN_BEFORE);
          assert.deepEqual((await sim.records(AKWA, "orders")).filter((o) => offline.includes(o.reference)), []);
          await setNetwork(sim, true);
        }
        const expected = await ringUp(session, sale);

        if (i === KILLED_ON_TERMINER) {
          await session.click('[data-testid="pos-payment-main"]');
          await app.crash();
          app = await restart(home, browser.env);
          session = app.session;
          const references = await historyReferences(session, code, [...sold.keys()]);
          const stored = references.filter((r) => !sold.has(r));
          assert.ok(stored.length <= 1, `one press stored ${stored.join(", ")}`);
          if (stored.length === 1) {
            t.diagnostic(`the sale killed after "Terminer" was stored as ${stored[0]}`);
            // Stored with its emptied cart: nothing to ring again.
            assert.deepEqual(await cartLines(session), []);
            sold.set(stored[0], expected);
          } else {
            t.diagnostic(`the sale killed after "Terminer" was not stored: finished again from its cart`);
            assert.deepEqual(await cartLines(session), expected.lines.map(([title, quantity]) => [title, quantity]));
            assert.equal(await cartTotal(session), expected.total);
            await takeTenders(session, sale);
            sold.set(await finish(session), expected);
          }
          continue;
        }

        const reference = await finish(session);
        assert.ok(!sold.has(reference), `${reference} handed out twice`);
        sold.set(reference, expected);
        // The sale's own push finds the platform gone. The simulator's cut sends a status line and
        // then breaks the answer: no answer, so the till says it is offline, not that sync failed.
        if (i === NETWORK_DOWN_BEFORE) await waitForSyncStatus(session, /^Hors ligne$/, 20000);

        if (i === KILLED_OFFLINE_AFTER) {
          // The top bar counts what waits only after a tick that reached the platform: the outbox says.
          const waiting = await waitingOperations(session);
          assert.ok(waiting.length > 0);
          await app.crash();
          app = await restart(home, browser.env);
          session = app.session;
          // The platform is still away: what waited to be sent still waits, and every sale is listed.
          assert.deepEqual(await waitingOperations(session), waiting);
          assert.deepEqual((await historyReferences(session, code, [...sold.keys()])).sort(), [...sold.keys()].sort());
        }
      }
      assert.equal(sold.size, DAY.length);

      await waitUntilNothingPending(session);
      const prefix = `#POS_${code}_`;
      const orders = (await sim.records(AKWA, "orders")).filter((o) => o.reference?.startsWith(prefix));
      assert.deepEqual(orders.map((o) => o.reference).sort(), [...sold.keys()].sort());
      assert.equal((await sim.records(AKWA, "orders")).length, baseline + DAY.length);

      const payments = (await sim.records(AKWA, "payments")).filter((p) => p.metadata?.offline_reference?.startsWith(prefix));
      for (const order of orders) {
        const expected = sold.get(order.reference);
        assert.deepEqual(order.products.map((l) => [l.title, l.quantity, l.price]), expected.lines, order.reference);
        assert.equal(order.amount, expected.total, order.reference);
        const paid = payments.filter((p) => p.order_id === order.id).map((p) => [p.treasury_account_label, p.amount]);
        assert.deepEqual(paid.sort(), [...expected.payments].sort(), order.reference);
      }
      assert.equal(payments.length, [...sold.values()].reduce((n, s) => n + s.payments.length, 0));

      // Each sale arrived under one operation: a sale pushed twice would show a second one.
      const received = await (await fetch(`${sim.url}/__control/received`)).json();
      const arrived = received.orders.map((op) => op.payload?.reference).filter((r) => r?.startsWith(prefix));
      assert.deepEqual(arrived.sort(), [...sold.keys()].sort());
      const again = Object.values(received.op_ids).filter((n) => n > 1).length;
      t.diagnostic(`${again} operation(s) sent again after an answer that never came`);
    } finally {
      await closeSignedOut(app);
    }
  });
});
