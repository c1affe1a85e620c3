// The camera scanner in the real window. Xvfb has no camera: getUserMedia must fail at once so
// the dialog can say so. A canvas captured as a stream then stands in for the camera, and the
// dialog must read the EAN-13 drawn on it with the decoder the application serves itself.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { closeSignedOut, launchSignedIn, openPos, platformFixture } from "./lib/fixture.mjs";

const CODE = "4006381333931";
const CAMERA_UNAVAILABLE = "Impossible d'accéder à la caméra. Vérifiez les permissions de l'application.";
const DIALOG = '[data-testid="pos-camera-dialog"]';

// EAN-13: left digits in odd (L) or even (G) parity chosen by the first digit, right digits
// in R; R is L complemented, G is R reversed.
const L_CODES = ["0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111", "0111011", "0110111", "0001011"];
const PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"];
const complement = (bits) => [...bits].map((b) => (b === "1" ? "0" : "1")).join("");

function ean13Modules(code) {
  const d = [...code].map(Number);
  let bits = "101";
  for (let i = 1; i <= 6; i++) bits += PARITY[d[0]][i - 1] === "L" ? L_CODES[d[i]] : [...complement(L_CODES[d[i]])].reverse().join("");
  bits += "01010";
  for (let i = 7; i <= 12; i++) bits += complement(L_CODES[d[i]]);
  return bits + "101";
}

describe("camera scanning in the application window", () => {
  let app;
  // Registered ahead of the platform's own after(), so that it runs first: the app goes before
  // the simulator does.
  after(async () => {
    if (app) await closeSignedOut(app);
  });
  const platform = platformFixture();
  before(async () => {
    app = await launchSignedIn({ env: platform.browser.env });
    // Through the sidebar link, retried until the screen is there: a push of the address right
    // after sign-in could be overtaken by the app's own first navigation.
    await openPos(app.session);
    await app.session.waitFor(`return document.querySelector('[data-testid="pos-open-scanner"]') ? true : null`, { timeoutMs: 30000 });
  });

  it("rejects getUserMedia at once without a camera, and the scanner shows its French error", async () => {
    const { session } = app;
    for (const constraints of [{ video: true }, { video: { facingMode: { ideal: "environment" } }, audio: false }]) {
      const outcome = await session.executeAsync(
        `const [constraints, done] = arguments;
         setTimeout(() => done("still pending after 10 s"), 10000);
         navigator.mediaDevices.getUserMedia(constraints).then(
           (stream) => { stream.getTracks().forEach((t) => t.stop()); done("resolved"); },
           (e) => done("rejected " + e.name));`,
        constraints);
      assert.match(outcome, /^rejected \w+/, JSON.stringify(constraints));
    }

    await session.click('[data-testid="pos-open-scanner"]');
    const alert = await session.waitFor(
      `return document.querySelector(arguments[0] + ' [role="alert"]')?.textContent ?? null`, { timeoutMs: 15000 }, DIALOG);
    assert.equal(alert, CAMERA_UNAVAILABLE);
    await session.click(`${DIALOG} button[aria-label="Fermer"]`);
    await session.waitFor(`return document.querySelector(arguments[0]) ? null : true`, {}, DIALOG);
  });

  it("serves the decoder's WebAssembly from its own files as application/wasm, so it compiles while streaming", async () => {
    const { session } = app;
    const found = await session.executeAsync(
      `const done = arguments[0];
       (async () => {
         // Every script the served page can reach, and what they load.
         const html = await (await fetch("/")).text();
         const queue = [...html.matchAll(/src="(\\/assets\\/[^"]+\\.js)"/g)].map((m) => m[1]);
         const seen = new Set(queue);
         const wasm = new Set();
         while (queue.length) {
           const text = await (await fetch(queue.shift())).text();
           // Emitted files only: their names carry a content hash.
           for (const [name] of text.matchAll(/[\\w.]+-[\\w-]{6,}\\.(?:js|wasm)(?=["'\`])/g)) {
             const path = "/assets/" + name;
             if (name.endsWith(".wasm")) wasm.add(path);
             else if (!seen.has(path)) { seen.add(path); queue.push(path); }
           }
         }
         const results = [];
         for (const path of wasm) {
           const response = await fetch(path);
           const type = response.headers.get("content-type");
           const compiled = await WebAssembly.compileStreaming(response).then(() => "compiled", (e) => e.name + ": " + e.message);
           results.push({ path, type, compiled });
         }
         let evalOutcome;
         try { evalOutcome = String(new Function("return 1")()); } catch (e) { evalOutcome = e.name; }
         return { results, evalOutcome };
       })().then(done, (e) => done({ error: String(e) }));`);
    assert.ok(!found.error, found.error);
    assert.equal(found.results.length, 1, JSON.stringify(found.results));
    const [wasm] = found.results;
    assert.match(wasm.path, /^\/assets\/zxing_reader-[\w-]+\.wasm$/);
    assert.equal(wasm.type, "application/wasm");
    assert.equal(wasm.compiled, "compiled");
    // WebAssembly only: compiling strings as code stays refused.
    assert.equal(found.evalOutcome, "EvalError");
  });

  it("reads an EAN-13 from the camera picture and hands the code to the screen", async () => {
    const { session } = app;
    await session.execute(
      `const [bits] = arguments;
       const moduleWidth = 4, quiet = 12;
       const canvas = document.createElement("canvas");
       canvas.width = (bits.length + 2 * quiet) * moduleWidth;
       canvas.height = 160;
       const draw = () => {
         const g = canvas.getContext("2d");
         g.fillStyle = "#fff";
         g.fillRect(0, 0, canvas.width, canvas.height);
         g.fillStyle = "#000";
         [...bits].forEach((b, i) => { if (b === "1") g.fillRect((quiet + i) * moduleWidth, 20, moduleWidth, 120); });
       };
       draw();
       // A captured canvas only yields frames while it is painted.
       setInterval(draw, 100);
       navigator.mediaDevices.getUserMedia = async () => canvas.captureStream(10);
       // In the same turn: nothing may replace the page between the stand-in camera and the scanner.
       document.querySelector('[data-testid="pos-open-scanner"]').click();`,
      ean13Modules(CODE));
    const message = await session
      .waitFor(`return document.querySelector('[data-testid="pos-message-text"]')?.textContent || null`, { timeoutMs: 30000 })
      .catch(async (e) => {
        const dialog = await session.execute(`return document.querySelector(arguments[0])?.textContent ?? "(no dialog)"`, DIALOG);
        throw new Error(`${e.message}\ndialog: ${dialog}`);
      });
    assert.equal(message, `Aucun produit trouvé pour le code ${CODE}.`);
    assert.equal(await session.execute(`return document.querySelector(arguments[0]) === null`, DIALOG), true);
    // The decoder came from the application, not from the network.
    const fetchedWasm = await session.execute(
      `return performance.getEntriesByType("resource").map((e) => e.name).filter((n) => /\\.wasm(\\?|$)/.test(n))`);
    assert.deepEqual(fetchedWasm.filter((n) => !n.startsWith("vorena://")), []);
  });
});
