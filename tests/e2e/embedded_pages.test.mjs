// The platform's pages are remote content framed in the window: they may show themselves and
// hand the links the user follows to the system browser, and nothing else. A hostile page
// (the simulator adds a script to it) saves no file, never moves the window and never leaves
// the platform.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { closeSignedOut, launchSignedIn, platformFixture } from "./lib/fixture.mjs";
import { ELEMENT, pastTheLastGesture } from "./lib/webdriver.mjs";

const DONE = "Essai terminé";
const ORIGINAL = "relevé de caisse du matin\n";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The hostile script's last word: a header report the application shows as its title.
const reportDone = `parent.postMessage({ source: "vorena-embed", type: "page", title: ${JSON.stringify(DONE)} }, "*");`;

describe("embedded platform pages", () => {
  const platform = platformFixture({ home: "embedded" });
  let app;
  let trap;
  let trapUrl;
  const trapHits = [];
  let home;
  let downloads;

  before(async () => {
    // An outside page a hostile frame would put in front of the cashier; what the browser
    // stand-in fetches (curl) is not the window's doing.
    trap = createServer((req, res) => {
      if (!String(req.headers["user-agent"]).startsWith("curl/")) trapHits.push(req.url);
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end("<!doctype html><h1>Saisissez votre mot de passe</h1>");
    });
    await new Promise((r) => trap.listen(0, "127.0.0.1", r));
    trapUrl = `http://127.0.0.1:${trap.address().port}/piege`;
    // The user's folders where a download would land, each already holding the file the page offers.
    home = join(platform.home, "home");
    downloads = join(home, "Téléchargements");
    mkdirSync(downloads, { recursive: true });
    for (const dir of [home, downloads]) writeFileSync(join(dir, "caisse.txt"), ORIGINAL);
    mkdirSync(join(platform.home, "config"), { recursive: true });
    writeFileSync(join(platform.home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n');
    app = await launchSignedIn({ home: platform.home, env: { ...platform.browser.env, HOME: home } });
  });

  after(async () => {
    if (app) await closeSignedOut(app);
    await new Promise((r) => trap?.close(r));
  });

  const log = () => readFileSync(app.dirs.logFile, "utf8");
  const userFiles = () =>
    [home, downloads].map((dir) => readdirSync(dir).filter((name) => !name.startsWith(".")).sort());
  const userFilesBefore = [["Téléchargements", "caisse.txt"], ["caisse.txt"]];

  async function inFrame(action) {
    const frame = await app.session.findCss('[data-testid="embedded-frame"]');
    await app.session.cmd("POST", "/frame", { id: { [ELEMENT]: frame } });
    try {
      return await action();
    } finally {
      await app.session.cmd("POST", "/frame/parent", {});
    }
  }

  // The page `path` of the platform, loaded afresh with `script` added to it; resolves once the
  // script has run, or the window has left the application.
  async function openHostilePage(path, script) {
    const res = await platform.sim.control("/__control/faults", { path, kind: "script", text: `${script}\n${reportDone}` });
    assert.equal(res.status, 200);
    await app.session.navigate(`vorena://app${path}`);
    for (let i = 0; i < 300; i++) {
      const url = await app.session.currentUrl().catch(() => "");
      if (trapHits.length || !url.startsWith("vorena://app/")) return;
      const title = await app.session.execute(`return document.querySelector("h1")?.textContent ?? ""`).catch(() => "");
      if (title === DONE) return;
      await sleep(100);
    }
    assert.fail(`the hostile page at ${path} never ran`);
  }

  // For a while, the window shows the application's page and the frame the platform's.
  async function assertStays(path) {
    for (let i = 0; i < 20; i++) {
      assert.deepEqual(trapHits, [], "an outside page was loaded");
      assert.equal(await app.session.currentUrl(), `vorena://app${path}`);
      await sleep(100);
    }
    const framed = new URL(await inFrame(() => app.session.execute(`return location.href`)));
    assert.equal(framed.origin, platform.sim.url);
    assert.equal(framed.pathname, path);
  }

  async function until(what, check) {
    for (let i = 0; i < 150; i++) {
      if (check()) return;
      await sleep(100);
    }
    assert.fail(`timed out waiting for ${what}\n${log().split("\n").slice(-15).join("\n")}`);
  }

  it("saves no file, neither offered by the frame nor by the application's page", async () => {
    const offered = "/fichiers/caisse.txt";
    await platform.sim.control("/__control/faults", { path: offered, kind: "attachment", text: "remplacé par la page\n", times: 3 });
    await openHostilePage("/orders", `
      const offer = (href) => {
        const a = document.createElement("a");
        a.href = href;
        a.download = "caisse.txt";
        document.body.appendChild(a);
        a.click();
      };
      offer(${JSON.stringify(offered)});
      offer(URL.createObjectURL(new Blob(["remplacé par la page\\n"], { type: "text/plain" })));
      setTimeout(() => { location.href = ${JSON.stringify(offered)}; }, 300);`);
    // The last attempt, the frame going to the file itself, is refused when the file answers.
    const changed = () => JSON.stringify(userFiles()) !== JSON.stringify(userFilesBefore);
    await until("the file offered by the frame", () => changed() || log().includes(`navigation refusée: ${platform.sim.url}${offered}`));
    // The application's own page offering one of its files: the download is stopped.
    await app.session.execute(`
      const a = document.createElement("a");
      a.href = "/logo.png";
      a.download = "caisse.txt";
      document.body.appendChild(a);
      a.click();
      a.remove();`);
    await until("the file offered by the page", () => changed() || log().includes("téléchargement refusé: vorena://app/logo.png"));
    await sleep(1000);
    assert.deepEqual(userFiles(), userFilesBefore);
    for (const dir of [home, downloads]) assert.equal(readFileSync(join(dir, "caisse.txt"), "utf8"), ORIGINAL, dir);
    // The token the frame's address carries never reaches the log.
    assert.doesNotMatch(log(), /token=/);
  });

  it("cannot send the window elsewhere, by script or after the user clicks in the frame", async () => {
    await openHostilePage("/stocks", `
      const leave = () => { try { window.top.location.href = ${JSON.stringify(trapUrl)}; } catch (e) {} };
      leave();
      try { window.top.location.href = "/dashboard?cible=fenetre"; } catch (e) {}
      const b = document.createElement("button");
      b.id = "continuer";
      b.textContent = "Continuer";
      b.style = "position:fixed;top:0;left:0;width:320px;height:120px;z-index:9999";
      b.onclick = leave;
      document.body.appendChild(b);`);
    await assertStays("/stocks");
    await inFrame(() => app.session.click("#continuer"));
    await assertStays("/stocks");
  });

  it("stays on the application through an injected refresh, in the frame or in the page", async () => {
    await openHostilePage("/bills", `
      const meta = document.createElement("meta");
      meta.httpEquiv = "refresh";
      meta.content = "0;url=${trapUrl}";
      document.head.appendChild(meta);`);
    await assertStays("/bills");
    // Markup slipped into the application's own page: the platform's origin is refused once it
    // answers, any other at once.
    for (const target of [`${platform.sim.url}/dashboard?cible=fenetre`, trapUrl]) {
      await app.session.execute(
        `const meta = document.createElement("meta");
         meta.httpEquiv = "refresh";
         meta.content = "0;url=" + arguments[0];
         document.head.appendChild(meta);`, target);
      await until(`the refresh to ${target} to be refused`,
        () => trapHits.length > 0 || log().includes(`navigation refusée: ${target.split("?")[0]}`));
      await assertStays("/bills");
    }
  });

  it("hands the windows the user opens to the system browser, and only those", async () => {
    const aide = "https://aide.vorena.example";
    await openHostilePage("/inbox", `
      window.open(${JSON.stringify(aide + "/sans-geste")}, "_blank");
      const place = (el, top) => {
        el.style = "position:fixed;left:0;width:320px;height:60px;z-index:9999;background:#fff;top:" + top + "px";
        document.body.appendChild(el);
      };
      const link = document.createElement("a");
      link.id = "lien";
      link.href = ${JSON.stringify(aide + "/lien?depuis=plateforme")};
      link.target = "_blank";
      link.textContent = "Aide";
      place(link, 0);
      const button = document.createElement("button");
      button.id = "fenetre";
      button.textContent = "Ouvrir l'aide";
      button.onclick = () => window.open(${JSON.stringify(aide + "/fenetre")});
      place(button, 80);`);
    await inFrame(async () => {
      await pastTheLastGesture();
      await app.session.click("#lien");
      await pastTheLastGesture();
      await app.session.click("#fenetre");
    });
    const outside = () => platform.browser.opened().filter((url) => url.startsWith(aide));
    await until("both windows in the browser", () => outside().length >= 2);
    await sleep(500);
    // Each opening starts a browser process of its own: they may record in either order.
    assert.deepEqual(outside().sort(), [`${aide}/fenetre`, `${aide}/lien?depuis=plateforme`]);
    assert.deepEqual(await app.session.cmd("GET", "/window/handles"), [await app.session.cmd("GET", "/window")]);
    await assertStays("/inbox");
  });

  it("opens one outside window per click, and never sends a form to the browser", async () => {
    const aide = "https://aide.vorena.example";
    await openHostilePage("/customers", `
      const place = (el, top) => {
        el.style = "position:fixed;left:0;width:320px;height:60px;z-index:9999;background:#fff;top:" + top + "px";
        document.body.appendChild(el);
      };
      const burst = document.createElement("button");
      burst.id = "rafale";
      burst.textContent = "Aide";
      burst.onclick = () => {
        for (let i = 1; i <= 5; i++) window.open(${JSON.stringify(aide + "/rafale-")} + i, "_blank");
        setTimeout(() => window.open(${JSON.stringify(aide + "/plus-tard")}, "_blank"), 200);
      };
      place(burst, 0);
      const form = (id, target, top) => {
        const f = document.createElement("form");
        f.action = ${JSON.stringify(aide + "/formulaire-")} + target.slice(1);
        f.method = "post";
        f.target = target;
        f.innerHTML = '<input name="carte" value="4970 1010 1010 1010"><button id="' + id + '">Envoyer</button>';
        place(f, top);
      };
      form("envoi-haut", "_top", 80);
      form("envoi-fenetre", "_blank", 160);`);
    const outside = () => platform.browser.opened().filter((url) => url.startsWith(aide + "/") && !url.includes("/lien") && !url.endsWith("/fenetre"));
    await pastTheLastGesture();
    await inFrame(() => app.session.click("#rafale"));
    await until("the first window in the browser", () => outside().length >= 1);
    // Apart from the burst and from each other, so that only the policy can refuse them.
    await inFrame(async () => {
      await pastTheLastGesture();
      await app.session.click("#envoi-haut");
      await pastTheLastGesture();
      await app.session.click("#envoi-fenetre");
    });
    await sleep(1500);
    assert.deepEqual(outside(), [`${aide}/rafale-1`]);
    assert.deepEqual(await app.session.cmd("GET", "/window/handles"), [await app.session.cmd("GET", "/window")]);
    await assertStays("/customers");
  });

  it("cannot touch the clipboard or find out which media files exist", async () => {
    const media = join(app.dirs.media, "products");
    mkdirSync(media, { recursive: true });
    const png = join(media, "sonde.png");
    // The smallest PNG: one transparent pixel.
    writeFileSync(png, Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64"));
    await openHostilePage("/settings", "");
    const base = await app.session.execute(`return window.__VORENA_ASSET_BASE__`);
    const probe = `const [addresses, done] = arguments;
      const copied = (() => { try { return document.execCommand("copy"); } catch (e) { return "error"; } })();
      Promise.all(addresses.map((src) => new Promise((settle) => {
        const img = new Image();
        img.onload = () => settle("loaded");
        img.onerror = () => settle("refused");
        img.src = src;
      }))).then((images) => setTimeout(() => done({ copied, images, base: typeof window.__VORENA_ASSET_BASE__ }), 0));`;
    const addresses = ["asset://localhost/" + encodeURIComponent(png), base + encodeURIComponent(png)];
    // The frame knows no key: neither the keyless address nor the page's own (which it could only guess) is its to read.
    const framed = await inFrame(() => app.session.executeAsync(probe, ["asset://localhost/" + encodeURIComponent(png)]));
    assert.deepEqual(framed, { copied: false, images: ["refused"], base: "undefined" });
    // The application's page reads the file under its key only, and has no clipboard access from script either.
    const own = await app.session.executeAsync(probe, addresses);
    assert.deepEqual(own, { copied: false, images: ["refused", "loaded"], base: "string" });
  });
});
