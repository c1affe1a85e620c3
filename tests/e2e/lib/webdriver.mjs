// A small W3C WebDriver client for WebKitWebDriver, and a launcher for the real application
// with private XDG folders. Plain Node (fetch, child_process): no browser download.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";

export const APP_BINARY = resolve(process.env.VORENA_DESKTOP ?? new URL("../../../build/bin/vorena-desktop", import.meta.url).pathname);
const X_KEYS_BINARY = join(dirname(APP_BINARY), "vorena-x-keys");
export const IDENTIFIER = "com.vorena.desktop";
// The key under which W3C WebDriver names an element reference.
export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export function freePort() {
  return new Promise((done, fail) => {
    const s = createServer();
    s.once("error", fail);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The WebDriver codes of the named keys the tests press. */
export const KEYS = Object.freeze({
  BACKSPACE: "\uE003",
  ENTER: "\uE007",
  ESCAPE: "\uE00C",
  ARROW_DOWN: "\uE015",
  CONTROL: "\uE009",
  F1: "\uE031",
  F12: "\uE03C",
});

export class WebDriverError extends Error {
  constructor(command, value) {
    super(`${command}: ${value?.error ?? "error"}: ${value?.message ?? JSON.stringify(value)}`);
    this.value = value;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  navigate(url) { return this.cmd("POST", "/url", { url }); }
  currentUrl() { return this.cmd("GET", "/url"); }
  title() { return this.cmd("GET", "/title"); }
  windowRect() { return this.cmd("GET", "/window/rect"); }
  setWindowRect(rect) { return this.cmd("POST", "/window/rect", rect); }
  execute(script, ...args) { return this.cmd("POST", "/execute/sync", { script, args }); }
  // `script` receives its arguments and must call the last one (done) exactly once.
  executeAsync(script, ...args) { return this.cmd("POST", "/execute/async", { script, args }); }
  setTimeouts(t) { return this.cmd("POST", "/timeouts", t); }
  async findCss(selector) {
    const found = await this.cmd("POST", "/element", { using: "css selector", value: selector });
    return Object.values(found)[0];
  }
  // A real click: the page sees a user gesture, as with the mouse.
  async click(selector) {
    return this.clickId(await this.findCss(selector));
  }
  // The driver scrolls the page to an element, not a scrolled box inside it (a dialog's body):
  // the element is brought into its boxes' view first, as a user would scroll to it.
  async clickId(id) {
    await this.execute(`arguments[0].scrollIntoView({ block: "nearest", inline: "nearest" })`, { [ELEMENT]: id });
    return this.cmd("POST", `/element/${id}/click`, {});
  }
  /**
   * Real key presses through the driver's input actions: each key down then up, `pauseMs` between
   * one key and the next (0: as fast as the driver goes, a scanner's cadence). A key is one
   * character or one of `KEYS`.
   */
  pressKeys(keys, { pauseMs = 0 } = {}) {
    const actions = [];
    for (const key of keys) {
      if (actions.length > 0 && pauseMs > 0) actions.push({ type: "pause", duration: pauseMs });
      actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
    }
    return this.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  }
  /** Releases whatever the last actions left pressed. */
  releaseKeys() { return this.cmd("DELETE", "/actions"); }
  /** A real click on an element reference that a script returned. */
  clickElement(element) {
    return this.clickId(Object.values(element)[0]);
  }
  delete() { return this.cmd("DELETE", ""); }
  /**
   * The page as shown in the window, as PNG bytes. The driver waits for the page's next paint,
   * which a still page never makes: meanwhile one corner pixel changes by a shade no eye sees.
   */
  async screenshot() {
    await this.execute(
      `const mark = document.createElement("div");
       mark.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
       document.documentElement.appendChild(mark);
       let n = 0;
       const timer = setInterval(() => (mark.style.background = n++ % 2 ? "rgba(0,0,0,0.004)" : "rgba(255,255,255,0.004)"), 40);
       window.__screenshotMark = () => { clearInterval(timer); mark.remove(); };`);
    try {
      return Buffer.from(await this.cmd("GET", "/screenshot"), "base64");
    } finally {
      await this.execute(`window.__screenshotMark?.(); delete window.__screenshotMark;`).catch(() => {});
    }
  }

  // A host command from the application's own page, through its real bridge: {ok: value}, or
  // {err: the host's text, code: what it was}.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__VORENA_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (e) =>
         done(e !== null && typeof e === "object" ? { err: e.message, code: e.code } : { err: String(e) }));`,
      cmd, args);
  }

  async waitFor(script, { timeoutMs = 15000, intervalMs = 100 } = {}, ...args) {
    const until = Date.now() + timeoutMs;
    let last;
    while (Date.now() < until) {
      last = await this.execute(script, ...args).catch((e) => e);
      if (last && !(last instanceof Error)) return last;
      await sleep(intervalMs);
    }
    throw new Error(`waitFor timed out: ${script} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
  }
}

async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json().catch(() => ({ value: { error: `HTTP ${res.status}` } }));
  if (!res.ok) throw new WebDriverError(`${method} ${path}`, json.value);
  return json.value;
}

// The webview's helper processes may still write their storage for a moment after the app
// has gone; the folder is removed once they stop. Cleanup never fails a test.
/**
 * The window opens one outside address per user gesture, and WebDriver's clicks reach the page
 * without passing through the window's input events: only two quiet seconds tell two of them
 * apart. Called before a click that should open the system browser again.
 */
export function pastTheLastGesture() {
  return new Promise((r) => setTimeout(r, 2100));
}

export async function removeWhenQuiet(dir) {
  for (let i = 0; i < 50; i++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch {
      await sleep(200);
    }
  }
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// SIGTERM, a few seconds of grace, then SIGKILL.
export async function endProcesses(pids) {
  const signal = (sig) => pids.filter(alive).forEach((pid) => {
    try {
      process.kill(pid, sig);
    } catch {
      // ended in between
    }
  });
  signal("SIGTERM");
  for (let i = 0; i < 50 && pids.some(alive); i++) await sleep(100);
  signal("SIGKILL");
}

async function waitForDriver(base, proc) {
  for (let i = 0; i < 100; i++) {
    if (proc.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${proc.exitCode}`);
    const ok = await fetch(base + "/status").then((r) => r.ok, () => false);
    if (ok) return;
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not start");
}

/**
 * Starts WebKitWebDriver and, through it, the real application with --automation and
 * private XDG folders. `close()` ends the session, the driver and removes the folders (not a
 * `home` given); `crash()` first kills the application with SIGKILL; `pid()` is its process id.
 */
export async function launchApp({ binary = APP_BINARY, keepHome, home, env = {} } = {}) {
  const root = home ?? mkdtempSync(join(tmpdir(), "vorena-e2e-"));
  const dirs = {
    root,
    config: join(root, "config", IDENTIFIER),
    data: join(root, "data", IDENTIFIER),
  };
  dirs.logs = join(dirs.data, "logs");
  dirs.media = join(dirs.data, "vorena", "media");
  dirs.logFile = join(dirs.logs, "vorena-desktop.log");

  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, XDG_CONFIG_HOME: join(root, "config"), XDG_DATA_HOME: join(root, "data"), ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverErr = "";
  driver.stderr.on("data", (c) => (driverErr += c));
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(base, driver);
  } catch (e) {
    driver.kill("SIGKILL");
    throw new Error(`${e.message}\n${driverErr}`);
  }
  const session = await Session.create(base, {
    "webkitgtk:browserOptions": { binary, args: ["--automation"] },
  });
  await session.setTimeouts({ script: 30000 });

  // The application is the driver's child: collected while the driver lives, so that a window
  // that outlives its session (and would hold the driver's stderr pipe open) can be ended.
  const appPids = () => {
    try {
      return execFileSync("pgrep", ["-P", String(driver.pid)], { encoding: "utf8" }).split("\n").filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  async function close() {
    const apps = appPids();
    await session.delete().catch(() => {});
    driver.kill("SIGTERM");
    // A second close finds the driver already ended by its signal (exitCode stays null then).
    await new Promise((r) => (driver.exitCode !== null || driver.signalCode !== null ? r() : driver.once("exit", r)));
    await endProcesses(apps);
    driver.stderr.destroy();
    if (!keepHome && !home) await removeWhenQuiet(root);
  }
  // SIGKILL, as a power cut would: nothing of the application runs its shutdown.
  async function crash() {
    const apps = appPids();
    for (const pid of apps) process.kill(pid, "SIGKILL");
    // A killed child stays a zombie until the driver reaps it.
    const running = (pid) => {
      try {
        return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
      } catch {
        return false;
      }
    };
    for (let i = 0; i < 250 && apps.some(running); i++) await sleep(20);
    await close();
  }
  /**
   * Keys typed through the X server into the application's window, `gapMs` apart, as a keyboard or
   * a scanner in keyboard mode types: WebDriver's own key actions wait on the page between keys.
   * Keys are X key names ("0", "a", "Return").
   */
  function typeThroughX(keys, { gapMs = 2 } = {}) {
    const pid = appPid();
    if (!pid) throw new Error("typeThroughX: the application is not running");
    execFileSync(X_KEYS_BINARY, [String(pid), String(gapMs), ...keys], { stdio: ["ignore", "ignore", "pipe"] });
  }
  /** The application's process id while it runs, else undefined. */
  const appPid = () => appPids()[0];
  return { session, dirs, close, crash, driver, typeThroughX, pid: appPid };
}

/** Rows of the application's own database, read through its real bridge. */
export async function select(session, query, values = []) {
  const answer = await session.invoke("sql.select", { db: "sqlite:vorena.db", query, values });
  if (!("ok" in answer)) throw new Error(`select failed: ${JSON.stringify(answer)}`);
  return answer.ok;
}

/** The application page once the sign-in screen shows the version from the host. */
export async function waitForBoot(session) {
  return session.waitFor(
    `const el = document.querySelector('[data-testid="signin-version"]');
     return el && /Version \\d/.test(el.textContent) ? el.textContent.trim() : null;`);
}
