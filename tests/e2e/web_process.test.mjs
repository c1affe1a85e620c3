// The page's own process killed under the real window, as a crash or the memory limit would end
// it: the log says so, and the window loads the till again on its own, which then reads its cart
// from the database as after a restart (pos.test.mjs).
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { describe, it } from "node:test";
import { clickTile, closeSignedOut, launchSignedIn, openPos, platformFixture, typeInto, waitForSyncStatus } from "./lib/fixture.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The pids of `name` processes descended from `root`. */
function descendantsNamed(root, name) {
  const parentOf = new Map();
  const nameOf = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      nameOf.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parentOf.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const descends = (pid) => {
    for (let p = parentOf.get(pid); p; p = parentOf.get(p)) if (p === root) return true;
    return false;
  };
  return [...nameOf].filter(([pid, n]) => n.startsWith(name) && descends(pid)).map(([pid]) => pid);
}

describe("web process", () => {
  const platform = platformFixture();

  it("is logged with its cause when it dies, and the window loads the till again", async () => {
    const app = await launchSignedIn({ env: platform.browser.env });
    try {
      const { session, dirs } = app;
      await waitForSyncStatus(session, /^À jour/);
      await openPos(session);
      await typeInto(session, '[data-testid="pos-search"]', "Savon noir");
      await clickTile(session, "Savon noir");
      await session.waitFor(`return document.querySelectorAll('[data-testid="pos-cart-line"]').length === 1 ? true : null`);
      // Killed only once the active cart is written, as it is shortly after each change.
      await session.waitFor(
        `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: "SELECT cart_json FROM pos_drafts WHERE id LIKE 'active:%'", values: [] })
           .then((rows) => rows.some((r) => JSON.parse(r.cart_json).items.length === 1) ? true : null)`);

      const appPid = app.pid();
      const webProcesses = descendantsNamed(appPid, "WebKitWebProces");
      assert.ok(webProcesses.length > 0, "no web process under the application");
      for (const pid of webProcesses) process.kill(pid, "SIGKILL");

      let logged = "";
      for (let i = 0; i < 100 && !logged; i++) {
        logged = readFileSync(dirs.logFile, "utf8").split("\n").find((l) => l.includes("webview: processus web arrêté")) ?? "";
        if (!logged) await sleep(100);
      }
      assert.match(logged, /\[error\] webview: processus web arrêté \[crashed\]: plantage; l'interface est rechargée$/);

      // WebKit ends the driver's session with the page it drove: the reloaded page is seen in
      // the log (its boot's first render) and in the process, still running.
      const renders = () => readFileSync(dirs.logFile, "utf8").split("\n").filter((l) => l.includes("ui: first render")).length;
      let seen = 0;
      for (let i = 0; i < 300 && (seen = renders()) < 2; i++) await sleep(100);
      assert.equal(seen, 2, "the page was not loaded again");
      assert.doesNotThrow(() => process.kill(appPid, 0), "the application ended");
    } finally {
      await closeSignedOut(app);
    }
  });
});
