// The real application under Xvfb, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchApp, waitForBoot } from "./lib/webdriver.mjs";
import { tinyPng } from "./lib/png.mjs";

const APP_PAGE = "vorena://app/index.html";

describe("application window", () => {
  let app;
  before(async () => {
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
  });

  it("boots on the stored UI and shows the version obtained through the bridge", async () => {
    const { session, dirs } = app;
    assert.equal(await waitForBoot(session), "Version 0.1.0");
    // Signed out, the application page routes itself to its sign-in screen.
    assert.equal(await session.currentUrl(), "vorena://app/login");
    assert.equal(await session.title(), "Vorena Desktop");
    // The root component titled the native window through the bridge.
    await session.waitFor(`return true`);
    const title = await session.invoke("window.title", { label: "main" });
    assert.deepEqual(title, { ok: "Vorena Desktop 0.1.0" });
    const log = readFileSync(dirs.logFile, "utf8");
    assert.match(log, /\[trace\] ui: first render/);
  });

  it("answers a client-side route such as /pos with the application page", async () => {
    const { session } = app;
    for (const path of ["/pos", "/dashboard", "/customers/42"]) {
      await session.navigate(`vorena://app${path}`);
      assert.equal(await session.title(), "Vorena Desktop", path);
      assert.equal(await waitForBoot(session), "Version 0.1.0", path);
      const roots = await session.execute(`return document.querySelectorAll('#root').length`);
      assert.equal(roots, 1, path);
    }
  });

  it("applies the content security policy to the UI pages", async () => {
    const { session } = app;
    await session.navigate(APP_PAGE);
    await waitForBoot(session);
    const outcome = await session.execute(`try { return String(eval("1 + 1")); } catch (e) { return e.name; }`);
    assert.equal(outcome, "EvalError");
  });

  it("rejects bridge calls with the host's code and text, unchanged", async () => {
    const { session } = app;
    const cases = [
      ["nope", {}, "not_found", "Command nope not found"],
      ["os.hostname", {}, "forbidden", "Command os.hostname not allowed by ACL"],
      ["bluetooth_print", { data: [1] }, "invalid_argument", "command bluetooth_print missing required key deviceId"],
    ];
    for (const [cmd, args, code, text] of cases) assert.deepEqual(await session.invoke(cmd, args), { err: text, code }, cmd);
    const port = await session.invoke("escpos_print_tcp", { host: "127.0.0.1", port: 70000, data: [1] });
    assert.match(port.err, /^invalid args `port` for command `escpos_print_tcp`: /);
    assert.equal(port.code, "invalid_argument");
    assert.deepEqual(await session.invoke("app.version"), { ok: "0.1.0" });
  });

  // Messages from 64 KiB on are parsed off the main thread: the same answers, in the same order.
  it("answers large calls like small ones, while small calls keep flowing", async () => {
    const { session } = app;
    // The application opens its own database only: a table of the test's in it, dropped after.
    const db = "sqlite:vorena.db";
    assert.deepEqual(await session.invoke("sql.load", { db }), { ok: db });
    await session.invoke("sql.execute", { db, query: "CREATE TABLE IF NOT EXISTS big (id INTEGER PRIMARY KEY, note TEXT)", values: [] });
    const note = "é".repeat(60) + "€";
    const statements = Array.from({ length: 3000 }, (_, i) => [0, [i, `${note} ${i}`]]);
    const results = await session.executeAsync(`
      const [db, statements, done] = arguments;
      const ipc = window.__VORENA_IPC__;
      const settle = (p) => p.then((ok) => ({ ok }), (e) => ({ err: e.message, code: e.code }));
      Promise.all([
        settle(ipc.invoke("sql.execute_batch", { db, queries: ["INSERT INTO big (id, note) VALUES (?, ?)"], statements })),
        settle(ipc.invoke("app.version")),
        settle(ipc.invoke("no.such.command", { padding: "x".repeat(100000) })),
        settle(ipc.invoke("sql.execute_batch", { db, queries: ["INSERT INTO big (id, note) VALUES (?, ?)"], statements })),
      ]).then(done);`, db, statements);
    assert.deepEqual(results.slice(0, 3), [
      { ok: [3000, 2999] },
      { ok: "0.1.0" },
      { err: "Command no.such.command not found", code: "not_found" },
    ]);
    // The same rows again: the second batch fails whole on the first duplicate id.
    assert.match(results[3].err, /UNIQUE constraint failed: big.id/);
    const rows = await session.invoke("sql.select", { db, query: "SELECT COUNT(*) AS n, MAX(note) AS last FROM big", values: [] });
    assert.deepEqual(rows.ok, [{ n: 3000, last: `${note} 999` }]);
    const dropped = await session.invoke("sql.execute", { db, query: "DROP TABLE big", values: [] });
    assert.ok(dropped.ok, JSON.stringify(dropped));
  });

  it("keeps the window at least 900 × 600", async () => {
    const { session } = app;
    const rect = await session.setWindowRect({ width: 500, height: 300 });
    assert.ok(rect.width >= 900 && rect.height >= 600, JSON.stringify(rect));
    const inner = await session.execute(`return [innerWidth, innerHeight]`);
    assert.ok(inner[0] >= 900 && inner[1] >= 600, JSON.stringify(inner));
    await session.setWindowRect({ width: 1280, height: 800 });
  });

  it("serves files under the media folder through the asset scheme and nothing else", async () => {
    const { session, dirs } = app;
    mkdirSync(join(dirs.media, "products", "deep"), { recursive: true });
    mkdirSync(dirs.config, { recursive: true });
    const inside = join(dirs.media, "products", "deep", "photo été.png");
    const outside = join(dirs.config, "vorena.png");
    writeFileSync(inside, tinyPng());
    writeFileSync(outside, tinyPng());
    await session.navigate(APP_PAGE);
    await waitForBoot(session);
    const load = (src) =>
      session.executeAsync(
        `const [src, done] = arguments;
         const img = new Image();
         img.onload = () => done("loaded " + img.naturalWidth);
         img.onerror = () => done("refused");
         img.src = src;`,
        src);
    // The page's base carries this launch's key; without it, even a file inside is not served.
    const base = await session.execute(`return window.__VORENA_ASSET_BASE__`);
    assert.match(base, /^asset:\/\/localhost\/[0-9a-f]{32}\/$/);
    const asset = (p) => base + encodeURIComponent(p);
    assert.equal(await load(asset(inside)), "loaded 1");
    assert.equal(await load("asset://localhost/" + encodeURIComponent(inside)), "refused");
    assert.equal(await load(base.replace(/[0-9a-f]\/$/, (c) => (c[0] === "0" ? "1" : "0") + "/") + encodeURIComponent(inside)), "refused");
    assert.equal(await load(asset(outside)), "refused");
    assert.equal(await load(asset(join(dirs.media, "..", "..", "..", "config", "com.vorena.desktop", "vorena.png"))), "refused");
    assert.equal(await load(asset(join(dirs.media, "products", "missing.png"))), "refused");
  });
});

describe("only the application's page may call the host", () => {
  let app;
  let server;
  before(async () => {
    // Stands in for remote platform content on the origin the frame policy admits.
    server = createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(`<!doctype html><script>
        const report = (r) => parent.postMessage({ probe: r }, "*");
        const attempts = [];
        try { attempts.push(typeof parent.__VORENA_IPC__); } catch (e) { attempts.push("parent blocked"); }
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
        if (!h) { report({ attempts, handler: "absent" }); }
        else {
          const calls = [
            JSON.stringify({ cmd: "log.log", args: { level: 5, message: "FRAME-MARKER" } }),
            JSON.stringify({ key: "0".repeat(64), cmd: "log.log", args: { level: 5, message: "FRAME-MARKER " + "x".repeat(100000) } }),
            JSON.stringify({ key: "0".repeat(64), cmd: "log.log", args: { level: 5, message: "FRAME-MARKER" } }),
            JSON.stringify({ key: "0".repeat(64), cmd: "process.exit", args: { code: 7 } }),
          ];
          Promise.all(calls.map((c) => h.postMessage(c).then((r) => r, (e) => "rejected: " + e)))
            .then((replies) => report({ attempts, handler: "present", replies }));
        }
      </script>`);
    });
    await new Promise((done, fail) => {
      server.once("error", fail);
      server.listen(3110, "127.0.0.1", done);
    });
    app = await launchApp();
  });
  after(async () => {
    await app?.close();
    await new Promise((r) => server?.close(r));
  });

  it("refuses calls posted from a cross-origin frame and runs nothing", async () => {
    const { session, dirs } = app;
    await waitForBoot(session);
    const probe = await session.executeAsync(`
      const done = arguments[0];
      window.addEventListener("message", (e) => { if (e.data && e.data.probe) done(e.data.probe); });
      const frame = document.createElement("iframe");
      frame.src = "http://localhost:3110/embedded";
      document.body.appendChild(frame);`);
    assert.notEqual(probe.attempts[0], "object", "the frame reached the page's bridge");
    if (probe.handler === "present") {
      for (const reply of probe.replies) {
        assert.deepEqual(JSON.parse(reply).err, {
          code: "forbidden",
          message: "Appel refusé: seule la page de l'application peut appeler l'hôte",
        });
      }
    }
    // Nothing ran: no record in the log, the application still answers.
    assert.deepEqual(await session.invoke("app.version"), { ok: "0.1.0" });
    assert.ok(!readFileSync(dirs.logFile, "utf8").includes("FRAME-MARKER"));
  });

  // The window never shows another origin, so the bridge never meets a foreign top frame.
  it("keeps the window on the application's page when a script sends it elsewhere", async () => {
    const { session, dirs } = app;
    await session.navigate(APP_PAGE);
    await waitForBoot(session);
    const page = await session.currentUrl();
    // The platform's origin (refused once it answers) and any other (refused at once).
    for (const target of ["http://localhost:3110/top?token=secret", "https://ailleurs.vorena.example/piege"]) {
      await session.execute(`location.href = arguments[0]`, target);
      const refused = `navigation refusée: ${target.split("?")[0]}`;
      for (let i = 0; i < 100 && !readFileSync(dirs.logFile, "utf8").includes(refused); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(readFileSync(dirs.logFile, "utf8").includes(refused), refused);
      assert.equal(await session.currentUrl(), page);
      assert.equal(await session.execute(`return typeof window.__VORENA_IPC__`), "object");
      assert.deepEqual(await session.invoke("app.version"), { ok: "0.1.0" });
    }
    assert.ok(!readFileSync(dirs.logFile, "utf8").includes("secret"));
  });

  // An empty document passes for a frame's, so only the last guard brings the window back.
  it("brings the start page back when the window ends up off the application", async () => {
    const { session, dirs } = app;
    await session.execute(`location.href = "about:blank"`);
    const guarded = /fenêtre: page hors de l'application \(about:blank\)/;
    for (let i = 0; i < 100 && !guarded.test(readFileSync(dirs.logFile, "utf8")); i++) await new Promise((r) => setTimeout(r, 100));
    assert.match(readFileSync(dirs.logFile, "utf8"), guarded);
    assert.equal(await waitForBoot(session), "Version 0.1.0");
    assert.match(await session.currentUrl(), /^vorena:\/\/app\//);
    assert.deepEqual(await session.invoke("app.version"), { ok: "0.1.0" });
  });
});

describe("fresh installation", () => {
  it("starts with empty folders; the UI's first load creates and migrates the database", async () => {
    const app = await launchApp({});
    try {
      assert.equal(await waitForBoot(app.session), "Version 0.1.0");
      assert.ok(existsSync(app.dirs.logFile));
      const ledger = await app.session.waitFor(
        `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: "SELECT COUNT(*) AS n FROM _vorena_migrations", values: [] })
           .then((rows) => rows[0].n, () => null)`);
      // Every migration of the source tree, each once.
      const migrations = readdirSync(new URL("../../migrations/", import.meta.url)).filter((f) => /^\d+_.+\.sql$/.test(f));
      assert.ok(migrations.length >= 19);
      assert.equal(ledger, migrations.length);
      assert.ok(existsSync(join(app.dirs.config, "vorena.db")));
      assert.ok(!existsSync(app.dirs.media), "no media folder before the media commands");
    } finally {
      await app.close();
    }
  });
});
