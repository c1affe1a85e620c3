// The merchant guide's screenshots, taken in the real application against the simulator's demo
// company, through the end-to-end helpers: each step reaches a screen the guide shows and keeps
// its picture. Run by `make guide` (inside scripts/with-session.sh). A step that cannot be reached
// fails the run with its name, and nothing is written: the folder keeps the last complete set.
//   node tests/guide/make-guide.mjs [images folder]
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { browserThatAnswers, startSim } from "../e2e/lib/sim.mjs";
import { launchApp, removeWhenQuiet, select, waitForBoot } from "../e2e/lib/webdriver.mjs";
import { clickButton, closeSignedOut, openHistoryOrder, openPos, sellOneSoap, typeInto, waitForFrame, waitForSyncStatus } from "../e2e/lib/fixture.mjs";
import { startCapturePrinter, startPrivateCups } from "../e2e/lib/printers.mjs";
import { GATT, startBluez } from "../e2e/lib/bluez.mjs";

const IMAGES = resolve(process.argv[2] ?? new URL("../../docs/guide/images/", import.meta.url).pathname);
const BT_PRINTER = "66:55:44:33:22:11";
const REFUSED = "Stock insuffisant pour la commande.";
const shots = new Map();

/** Runs one step of the guide; a failure says which step could not be reached and why. */
async function step(name, run) {
  console.log(`· ${name}`);
  try {
    return await run();
  } catch (e) {
    throw new Error(`guide step "${name}" could not be reached: ${e.message}`, { cause: e });
  }
}

/** Keeps the window as it is once painted, every picture loaded, under `name`.png. */
async function shot(session, name) {
  await session.waitFor(`return [...document.images].every((i) => i.complete) ? true : null`);
  await session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  if (shots.has(name)) throw new Error(`two screenshots named ${name}`);
  shots.set(name, await session.screenshot());
}

/** `css`'s text once it matches `pattern`. */
const waitText = (session, css, pattern, timeoutMs = 20000) =>
  session.waitFor(
    `const t = document.querySelector(arguments[0])?.textContent ?? "";
     return new RegExp(arguments[1]).test(t) ? t : null;`,
    { timeoutMs }, css, pattern.source);

const waitGone = (session, css) => session.waitFor(`return document.querySelector(arguments[0]) ? null : true`, {}, css);

/** Clicks the first element under `scope` matching `selector` whose text contains `label`. */
const clickText = (session, scope, selector, label) =>
  session.waitFor(
    `const e = [...document.querySelectorAll(arguments[0] + " " + arguments[1])].find((b) => b.textContent.includes(arguments[2]) && !b.disabled);
     if (!e) return null;
     e.click();
     return true;`,
    {}, scope, selector, label);

async function search(session, query) {
  await typeInto(session, '[data-testid="pos-search"]', query);
  await session.waitFor(
    `return document.querySelector('[data-testid="pos-grid-scroll"]')?.dataset.search === arguments[0]
       && document.querySelector('[data-testid="pos-tile"]') ? true : null`, {}, query);
}

async function closeDialog(session, testId) {
  await session.click(`[data-testid="${testId}"] button[aria-label="Fermer"]`);
  await waitGone(session, `[data-testid="${testId}"]`);
}

/** Closes the message bar, when it shows a message. */
async function dismissMessage(session) {
  await session.execute(`document.querySelector('[data-testid="pos-message"] button[aria-label="Fermer le message"]')?.click()`);
  await waitGone(session, '[data-testid="pos-message"]');
}

/** One soap sold in cash and its receipt printed, the search left empty again. */
async function sellSoap(session, printer) {
  await sellOneSoap(session);
  await printer.nextJob();
  // The sale empties the search by itself.
  await session.waitFor(`return document.querySelector('[data-testid="pos-search"]')?.value === "" ? true : null`, { timeoutMs: 10000 });
}

const clearFaults = (sim) => fetch(`${sim.url}/__control/faults`, { method: "DELETE" });

async function main() {
  const sim = await startSim();
  const browser = browserThatAnswers("approve", "gerant@akwa.demo");
  const printer = await startCapturePrinter();
  const cups = await startPrivateCups("Ticket", printer.port);
  const bluez = await startBluez();
  const home = mkdtempSync(join(tmpdir(), "vorena-guide-"));
  let app;
  try {
    await bluez.addPrinter(BT_PRINTER, "Ticket BT 58", [
      `${GATT.service}/${GATT.notify}/notify`,
      `${GATT.service}/${GATT.ae01}/write-without-response`,
    ]);
    const env = { ...browser.env, ...cups.env, ...bluez.env };
    app = await launchApp({ home, env });
    let { session } = app;

    await step("se connecter: the sign-in screen", async () => {
      await waitForBoot(session);
      await shot(session, "se-connecter");
    });

    await step("se connecter: waiting for the browser", async () => {
      // The platform answers slowly for a moment, so the screen shown meanwhile can be seen.
      await sim.control("/__control/faults", { path: "/oauth/connect/token", kind: "delay", delay_ms: 4000, times: 1 });
      await sim.control("/__control/faults", { path: "/oauth/connect/sync/changes", kind: "delay", delay_ms: 2000, times: 12 });
      await session.click('[data-testid="signin-button"]');
      await waitText(session, '[data-testid="waiting-title"]', /^Connexion en cours…$/);
      await shot(session, "connexion-en-cours");
    });

    await step("la première synchronisation: the count of what has arrived", async () => {
      await waitForFrame(session);
      await waitText(session, '[data-testid="sync-status-label"]', /^Première synchronisation… [1-9][\d\s\u202f\u00a0]* éléments? \(produits\)$/, 60000);
      await shot(session, "premiere-synchronisation");
      await clearFaults(sim);
      await waitForSyncStatus(session, /^À jour/);
    });

    await step("vendre: the point of sale", async () => {
      await openPos(session);
      await waitText(session, '[data-testid="pos-cash-panel-text"]', /^Caisse fermée/);
      await shot(session, "point-de-vente");
    });

    await step("configurer une imprimante: network printer and test ticket", async () => {
      await session.click('[data-testid="pos-printer-settings"]');
      await session.click('[data-testid="printer-transport-network"]');
      await typeInto(session, '[data-testid="printer-host"]', "127.0.0.1");
      await typeInto(session, '[data-testid="printer-port"]', String(printer.port));
      await shot(session, "imprimante-reseau");
      await session.click('[data-testid="printer-test"]');
      await waitText(session, '[data-testid="printer-message"]', /^Ticket de test envoyé à l'imprimante\.$/);
      await printer.nextJob();
      await shot(session, "imprimante-test");
    });

    await step("configurer une imprimante: installed printer", async () => {
      await session.click('[data-testid="printer-transport-system"]');
      await session.waitFor(`return [...document.querySelectorAll('[data-testid="printer-queue"] option')].some((o) => o.value === "Ticket") ? true : null`);
      await typeInto(session, '[data-testid="printer-queue"]', "Ticket");
      await shot(session, "imprimante-installee");
    });

    await step("configurer une imprimante: Bluetooth printer", async () => {
      await session.click('[data-testid="printer-transport-bluetooth"]');
      await session.click('[data-testid="printer-bluetooth-search"]');
      await clickText(session, '[data-testid="printer-settings-dialog"]', "li button", "Ticket BT 58");
      await waitText(session, '[data-testid="printer-bluetooth-selected"]', /^Sélectionnée : Ticket BT 58$/);
      await shot(session, "imprimante-bluetooth");
    });

    await step("configurer une imprimante: saved on the network printer", async () => {
      await session.click('[data-testid="printer-transport-network"]');
      await session.waitFor(`return document.querySelector('[data-testid="printer-host"]')?.value === "127.0.0.1" ? true : null`);
      await session.click('[data-testid="printer-save"]');
      await waitGone(session, '[data-testid="printer-settings-dialog"]');
    });

    await step("vendre: search", async () => {
      await search(session, "savon");
      await shot(session, "vendre-recherche");
      await session.click('button[aria-label="Effacer la recherche"]');
    });

    await step("vendre: a scan", async () => {
      const [{ barcode }] = await select(session,
        `SELECT v.barcode FROM product_variants v JOIN products p ON p.id = v.product_id
          WHERE p.title = 'Spaghetti 500 g' AND v._deleted = 0`);
      await session.execute("document.activeElement?.blur()");
      // Typed into the window at once, as a scanner does.
      await session.execute(
        `for (const key of [...arguments[0], "Enter"]) {
           document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
         }`, barcode);
      await waitText(session, '[data-testid="pos-message-text"]', /^Spaghetti 500 g ajouté au panier\.$/);
      await shot(session, "vendre-scan");
      await dismissMessage(session);
    });

    await step("vendre: the camera", async () => {
      // Xvfb has no camera: a painted picture stands in for what it films.
      await session.execute(
        `const canvas = document.createElement("canvas");
         canvas.width = 640;
         canvas.height = 360;
         const paint = () => {
           const g = canvas.getContext("2d");
           const sky = g.createLinearGradient(0, 0, 0, canvas.height);
           sky.addColorStop(0, "#e2e8f0");
           sky.addColorStop(1, "#94a3b8");
           g.fillStyle = sky;
           g.fillRect(0, 0, canvas.width, canvas.height);
         };
         paint();
         window.__guideCamera = setInterval(paint, 100);
         navigator.mediaDevices.getUserMedia = async () => canvas.captureStream(10);
         document.querySelector('[data-testid="pos-open-scanner"]').click();`);
      await session.waitFor(`const v = document.querySelector('[data-testid="pos-camera-dialog"] video'); return v && v.readyState >= 2 ? true : null`);
      await shot(session, "vendre-camera");
      await closeDialog(session, "pos-camera-dialog");
      await session.execute(`clearInterval(window.__guideCamera)`);
    });

    await step("vendre: a product with options", async () => {
      await search(session, "braisé");
      await clickText(session, "body", '[data-testid="pos-tile"]', "Poisson braisé");
      await session.waitFor(`return document.querySelector('[data-testid="pos-option-dialog"]') ? true : null`);
      await clickButton(session, '[data-testid="pos-option-dialog"]', "Frites de patate douce");
      await clickButton(session, '[data-testid="pos-option-dialog"]', "Fort");
      await shot(session, "vendre-options");
      await clickButton(session, '[data-testid="pos-option-dialog"]', "Ajouter — ");
      await session.waitFor(`return document.querySelectorAll('[data-testid="pos-cart-line"]').length === 2 ? true : null`);
      await session.click('button[aria-label="Effacer la recherche"]');
    });

    await step("vendre: a discount", async () => {
      await session.click('[data-testid="pos-open-discounts"]');
      await clickText(session, '[data-testid="pos-discounts-dialog"]', "li button", "Bienvenue -10 %");
      await session.waitFor(`return document.querySelector('[data-testid="pos-discounts-dialog"] button[aria-pressed="true"]') ? true : null`);
      await shot(session, "vendre-remise");
      await clickButton(session, '[data-testid="pos-discounts-dialog"]', "Terminer");
      await waitGone(session, '[data-testid="pos-discounts-dialog"]');
    });

    await step("vendre: a tax", async () => {
      await session.click('[data-testid="pos-open-taxes"]');
      // A fixed tax: the amounts on the next pictures stay whole.
      await clickText(session, '[data-testid="pos-taxes-dialog"]', "li button", "Droit de timbre");
      await session.waitFor(`return document.querySelector('[data-testid="pos-taxes-dialog"] button[aria-pressed="true"]') ? true : null`);
      await shot(session, "vendre-taxe");
      await clickButton(session, '[data-testid="pos-taxes-dialog"]', "Terminer");
      await waitGone(session, '[data-testid="pos-taxes-dialog"]');
    });

    await step("vendre: a customer from the list", async () => {
      await session.click('[data-testid="pos-customer-picker"]');
      await session.waitFor(`return document.querySelectorAll('[data-testid="pos-customer-option"]').length > 2 ? true : null`);
      await shot(session, "vendre-client");
      const name = await session.execute(
        `const option = document.querySelectorAll('[data-testid="pos-customer-option"]')[1];
         option.click();
         return option.querySelector("span span").textContent;`);
      await waitText(session, '[data-testid="pos-customer-picker"]', new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`));
    });

    await step("vendre: a new customer", async () => {
      await session.click('[data-testid="pos-add-customer"]');
      await typeInto(session, '[data-testid="pos-new-customer-dialog"] input', "Awa Ndiaye");
      await shot(session, "vendre-nouveau-client");
      await clickButton(session, '[data-testid="pos-new-customer-dialog"]', "Annuler");
      await waitGone(session, '[data-testid="pos-new-customer-dialog"]');
    });

    await step("vendre: the cart", async () => {
      await dismissMessage(session);
      await shot(session, "vendre-panier");
    });

    let reference;
    await step("encaisser: change to give back", async () => {
      await session.click('[data-testid="pos-checkout"]');
      const due = Number(await session.waitFor(`return document.querySelector('[data-testid="pos-payment-amount"]')?.value || null`));
      const received = Math.ceil((due + 1) / 5000) * 5000;
      await typeInto(session, '[data-testid="pos-payment-amount"]', String(received));
      await waitText(session, '[data-testid="pos-payment-change"]', /^Monnaie à rendre:/);
      await shot(session, "encaisser-monnaie");
    });

    await step("encaisser: two means of payment", async () => {
      await typeInto(session, '[data-testid="pos-payment-amount"]', "5000");
      await session.waitFor(`return document.querySelector('[data-testid="pos-payment-split"]') ? true : null`);
      await session.click('[data-testid="pos-payment-split"]');
      await waitText(session, '[data-testid="pos-payment-main"]', /^Ajouter un paiement$/);
      await session.click('[data-testid="pos-payment-main"]');
      await session.waitFor(`return document.querySelectorAll('[data-testid="pos-payment-tender"]').length === 1 ? true : null`);
      await clickText(session, '[data-testid="pos-payment-dialog"]', '[data-testid="pos-payment-account"]', "Orange Money");
      await waitText(session, '[data-testid="pos-payment-main"]', /^Terminer$/);
      await shot(session, "encaisser-plusieurs");
    });

    await step("encaisser: the sale stored and its receipt", async () => {
      await session.click('[data-testid="pos-payment-main"]');
      const said = await waitText(session, '[data-testid="pos-message-text"]', /^Vente #POS_\w+ enregistrée/);
      reference = /#POS_\w+/.exec(said)[0];
      await printer.nextJob();
      await waitGone(session, '[data-testid="pos-payment-dialog"]');
      await shot(session, "encaisser-vente-enregistree");
    });

    await step("les brouillons: a parked cart", async () => {
      await search(session, "Savon noir");
      await clickText(session, "body", '[data-testid="pos-tile"]', "Savon noir");
      await session.click('button[aria-label="Effacer la recherche"]');
      await session.click('[data-testid="pos-save-draft"]');
      await waitText(session, '[data-testid="pos-open-drafts"]', /Brouillons \(1\)/);
      await waitText(session, '[data-testid="pos-message-text"]', /^Panier enregistré comme brouillon\.$/);
      await shot(session, "brouillon-enregistre");
      await session.click('[data-testid="pos-open-drafts"]');
      await session.waitFor(`return document.querySelector('[data-testid="pos-draft"]') ? true : null`);
      await shot(session, "brouillons");
      await closeDialog(session, "pos-drafts-dialog");
    });

    await step("l'historique: a sale and its reprint", async () => {
      await openHistoryOrder(session, reference);
      await session.waitFor(`return document.querySelector('[data-testid="pos-history-reprint"]') ? true : null`);
      await shot(session, "historique");
      await session.click('[data-testid="pos-history-reprint"]');
      await printer.nextJob();
      await closeDialog(session, "pos-history-dialog");
    });

    await step("ouvrir la caisse: the counted float", async () => {
      await clickButton(session, '[data-testid="pos-cash-panel"]', "Ouvrir la caisse");
      await typeInto(session, '[data-testid="pos-cash-open-dialog"] input[data-denomination="den_xaf_billet_10000"]', "2");
      await typeInto(session, '[data-testid="pos-cash-open-dialog"] input[data-denomination="den_xaf_billet_1000"]', "5");
      await waitText(session, '[data-testid="pos-cash-open-dialog"]', /Fond de caisse : 25[\s\u202f\u00a0]000 FCFA/);
      await shot(session, "caisse-ouvrir");
      await clickButton(session, '[data-testid="pos-cash-open-dialog"]', "Ouvrir la session");
      await waitText(session, '[data-testid="pos-cash-panel-text"]', /^Caisse ouverte/);
      await shot(session, "caisse-ouverte");
    });

    await step("clôturer la caisse: the count", async () => {
      await clickButton(session, '[data-testid="pos-cash-panel"]', "Clôturer");
      await session.waitFor(
        `return document.querySelector('[data-testid="pos-cash-expected"]')?.dataset.state === "fresh" ? true : null`, { timeoutMs: 20000 });
      await typeInto(session, '[data-testid="pos-cash-close-dialog"] input[data-denomination="den_xaf_billet_10000"]', "2");
      await typeInto(session, '[data-testid="pos-cash-close-dialog"] input[data-denomination="den_xaf_billet_1000"]', "5");
      await waitText(session, '[data-testid="pos-cash-close-dialog"]', /Écart : 0 FCFA/);
      await shot(session, "caisse-cloturer");
      await clickButton(session, '[data-testid="pos-cash-close-dialog"]', "Clôturer");
      await waitText(session, '[data-testid="pos-cash-panel-text"]', /^Caisse fermée/);
    });

    await step("travailler hors ligne: a sale without the platform", async () => {
      await sim.control("/__control/network", { up: false });
      await sellSoap(session, printer);
      await waitText(session, '[data-testid="sync-status-label"]', /^Hors ligne$/, 60000);
      await session.waitFor(`return document.querySelector('[data-testid="sync-status-pending"]') ? true : null`, { timeoutMs: 30000 });
      await shot(session, "hors-ligne");
      await sim.control("/__control/network", { up: true });
      await session.click('[data-testid="sync-now"]');
      await session.waitFor(`return document.querySelector('[data-testid="sync-status-pending"]') ? null : true`, { timeoutMs: 60000 });
    });

    await step("travailler hors ligne: a sale the platform refuses", async () => {
      await sim.control("/__control/faults", { path: "/oauth/connect/sync/apply", kind: "reject", text: REFUSED, times: 1 });
      await sellSoap(session, printer);
      await waitText(session, '[data-testid="sync-status-failed"]', /en échec/, 30000);
      await session.click('[data-testid="sync-status-open"]');
      await session.waitFor(`return document.querySelectorAll('[data-testid="unsent-failed-row"]').length === 2 ? true : null`, { timeoutMs: 20000 });
      await shot(session, "envoi-refuse");
      await session.click('[data-testid="unsent-retry-all"]');
      await session.waitFor(`return document.querySelectorAll('[data-testid="unsent-failed-row"]').length === 0 ? true : null`, { timeoutMs: 30000 });
      await closeDialog(session, "unsent-panel");
    });

    await step("le rapport de la journée: the reading (X)", async () => {
      await session.click('[data-testid="pos-report-button"]');
      await waitText(session, '[data-testid="pos-report-heading"]', /^Rapport X$/);
      await shot(session, "rapport-x");
      await session.click('[data-testid="pos-report-print"]');
      await printer.nextJob();
    });

    await step("le rapport de la journée: the closing (Z)", async () => {
      await session.click('[data-testid="pos-report-close-z"]');
      await waitText(session, '[data-testid="pos-report-close-z"]', /Confirmer/);
      await shot(session, "rapport-z-confirmer");
      await session.click('[data-testid="pos-report-close-z"]');
      await waitText(session, '[data-testid="pos-report-notice"]', /^Période clôturée/);
      await printer.nextJob();
      await shot(session, "rapport-z");
      await closeDialog(session, "pos-report-dialog");
    });

    await step("changer d'entreprise: a sale not yet sent", async () => {
      await sim.control("/__control/network", { up: false });
      await sellSoap(session, printer);
      await app.close();
      app = null;
      await sim.control("/__control/network", { up: true });
      // The platform is slow to take the sale and to give its pages, so the window shows the
      // sale still waiting and the application's own screens only.
      await sim.control("/__control/faults", { path: "/oauth/connect/sync/apply", kind: "delay", delay_ms: 30000, times: 3 });
      await sim.control("/__control/faults", { path: "/oauth/connect/embed-token", kind: "delay", delay_ms: 30000, times: 3 });
      app = await launchApp({ home, env });
      session = app.session;
      await waitForFrame(session);
      await session.waitFor(`return document.querySelector('[data-testid="embedded-loading"]') ? true : null`);
    });

    await step("changer d'entreprise: the sign-out menu", async () => {
      await session.click('[data-testid="user-menu-button"]');
      await session.waitFor(`return document.querySelector('[data-testid="user-menu"]') ? true : null`);
      await shot(session, "se-deconnecter");
    });

    await step("changer d'entreprise: the warning", async () => {
      await clickText(session, '[data-testid="user-menu"]', "button", "Se déconnecter");
      await waitText(session, '[data-testid="sign-out-warning"]', /pas encore été reçue/);
      await shot(session, "changer-entreprise");
      await clickButton(session, '[data-testid="sign-out-warning"]', "Annuler");
      await waitGone(session, '[data-testid="sign-out-warning"]');
    });
  } finally {
    if (app) await closeSignedOut(app);
    await clearFaults(sim).catch(() => {});
    await bluez.stop();
    await cups.stop();
    await printer.close();
    await sim.stop();
    browser.cleanup();
    await removeWhenQuiet(home);
  }

  // Only a complete walk replaces the pictures, and none is left that the walk no longer takes.
  mkdirSync(IMAGES, { recursive: true });
  for (const old of readdirSync(IMAGES)) if (old.endsWith(".png")) rmSync(join(IMAGES, old));
  for (const [name, png] of shots) writeFileSync(join(IMAGES, `${name}.png`), png);
  console.log(`${shots.size} screenshots in ${IMAGES}`);
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
