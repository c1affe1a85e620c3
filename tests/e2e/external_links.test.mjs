// Pages the UI opens in a new window, or links followed in the window, go to the system browser,
// never into the app.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { launchApp, pastTheLastGesture, waitForBoot } from "./lib/webdriver.mjs";

let app;
let dir;
let opened;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "vorena-browser-"));
  opened = join(dir, "opened.txt");
  const script = join(dir, "browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  // With a display, xdg-open first asks for the desktop's https handler; a machine may have
  // one installed. An empty answer makes it use $BROWSER, as on a bare system.
  const bin = join(dir, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "xdg-mime"), "#!/bin/sh\nexit 0\n");
  chmodSync(join(bin, "xdg-mime"), 0o755);
  app = await launchApp({ env: { BROWSER: script, PATH: `${bin}:${process.env.PATH}` } });
  // The sign-in screen: routing has settled, so the page address no longer changes by itself.
  await waitForBoot(app.session);
});

after(async () => {
  await app?.close();
  rmSync(dir, { recursive: true, force: true });
});

// Pages may open windows only on a user gesture: the test clicks a button that does it.
async function openByClick(url) {
  await app.session.execute(
    `const b = document.createElement("button");
     b.id = "open-" + Math.random().toString(36).slice(2);
     b.textContent = "ouvrir";
     b.style = "position:fixed;top:0;left:0;z-index:9999";
     b.onclick = () => { window.open(arguments[0], "_blank"); b.remove(); };
     document.body.appendChild(b);
     window.__lastButton = b.id;`,
    url);
  const id = await app.session.execute(`return window.__lastButton`);
  await pastTheLastGesture();
  await app.session.click("#" + id);
}

async function eventually(check, what) {
  for (let i = 0; i < 100; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

it("hands an http(s) address opened in a new window to the system browser", async () => {
  const handles = await app.session.cmd("GET", "/window/handles");
  const page = await app.session.currentUrl();
  await openByClick("https://support.vorena.example/chat?from=app");
  await eventually(() => existsSync(opened), "the browser script");
  assert.equal(readFileSync(opened, "utf8").trim(), "https://support.vorena.example/chat?from=app");
  // No second window inside the app, and the app page stays where it was.
  assert.deepEqual(await app.session.cmd("GET", "/window/handles"), handles);
  assert.equal(await app.session.currentUrl(), page);
});

it("drops other schemes instead of opening them", async () => {
  const before = existsSync(opened) ? readFileSync(opened, "utf8") : "";
  await openByClick("file:///etc/passwd");
  await openByClick("https://second.vorena.example/");
  await eventually(() => readFileSync(opened, "utf8").includes("second.vorena.example"), "the second address");
  const lines = readFileSync(opened, "utf8").slice(before.length).trim().split("\n");
  assert.deepEqual(lines, ["https://second.vorena.example/"]);
});

it("hands a link the user follows in the window to the system browser; the page stays", async () => {
  const page = await app.session.currentUrl();
  const before = readFileSync(opened, "utf8");
  await app.session.execute(
    `const a = document.createElement("a");
     a.id = "lien-sortant";
     a.href = arguments[0];
     a.textContent = "aide";
     a.style = "position:fixed;top:40px;left:0;z-index:9999";
     document.body.appendChild(a);`,
    "https://support.vorena.example/aide");
  await pastTheLastGesture();
  await app.session.click("#lien-sortant");
  await eventually(() => readFileSync(opened, "utf8").length > before.length, "the followed link");
  assert.deepEqual(readFileSync(opened, "utf8").slice(before.length).trim().split("\n"), ["https://support.vorena.example/aide"]);
  assert.equal(await app.session.currentUrl(), page);
});
