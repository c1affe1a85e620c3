// Signing in through the system browser against the real simulator, the embedded pages,
// signing out, and what survives a restart.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { ELEMENT, launchApp, waitForBoot } from "./lib/webdriver.mjs";
import { closeSignedOut, platformFixture, signIn, signOut, waitForFrame } from "./lib/fixture.mjs";

const SHOTS = process.env.VORENA_E2E_SHOTS; // optional folder for screenshots (not committed)

async function signInScreen(session) {
  await waitForBoot(session);
  return session.execute(`return {
    button: !!document.querySelector('[data-testid="signin-button"]'),
    error: document.querySelector('[data-testid="signin-error"]')?.textContent ?? null,
  }`);
}

function frameSrc(session) {
  return session.waitFor(`const f = document.querySelector('[data-testid="embedded-frame"]');
    return f && f.getAttribute("src") ? f.getAttribute("src") : null;`, { timeoutMs: 30000 });
}

async function framePath(session) {
  const frame = await session.findCss('[data-testid="embedded-frame"]');
  await session.cmd("POST", "/frame", { id: { [ELEMENT]: frame } });
  try {
    return await session.execute(`return location.pathname`);
  } finally {
    await session.cmd("POST", "/frame/parent", {});
  }
}

async function screenshot(session, name) {
  if (!SHOTS) return;
  const png = await session.cmd("GET", "/screenshot").catch(() => null);
  if (png) {
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(join(SHOTS, name), Buffer.from(png, "base64"));
  }
}

describe("sign-in through the browser", () => {
  const platform = platformFixture({ home: "home" });

  it("signs in, shows the platform pages, navigates them in place, signs out", async () => {
    const { sim, browser, home } = platform;
    const app = await launchApp({ home, env: browser.env });
    try {
      const { session } = app;
      assert.deepEqual(await signInScreen(session), { button: true, error: null });
      assert.deepEqual(await session.invoke("window.title", { label: "main" }), { ok: "Vorena Desktop 0.1.0" });
      await screenshot(session, "signin.png");

      await session.click('[data-testid="signin-button"]');
      const dashboard = new URL(await frameSrc(session));
      // The browser was started with a local one-time address, never with the sign-in's secrets.
      const opened = browser.opened();
      assert.equal(opened.length, 1);
      assert.match(opened[0], /^http:\/\/127\.0\.0\.1:8462\/[A-Za-z0-9_-]{43}$/);
      assert.equal(dashboard.origin, sim.url);
      assert.equal(dashboard.pathname, "/dashboard");
      assert.deepEqual([...dashboard.searchParams.keys()], ["shell", "token", "company_id"]);
      assert.equal(dashboard.searchParams.get("company_id"), "cmp_akwa");
      await screenshot(session, "dashboard.png");

      // A fresh page at /orders: the session is restored from the keychain.
      await session.navigate("vorena://app/orders");
      const orders = new URL(await session.waitFor(`const f = document.querySelector('[data-testid="embedded-frame"]');
        const src = f && f.getAttribute("src"); return src && src.includes("/orders") ? src : null;`, { timeoutMs: 30000 }));
      assert.deepEqual([...orders.searchParams.keys()], ["shell", "token", "company_id"]);
      await session.waitFor(`return document.querySelector('[data-testid="embedded-loading"]') ? null : true`);

      // Another listed page: the frame follows a message instead of reloading.
      await session.click('a[href="/customers"]');
      await session.waitFor(`return location.pathname === "/customers" ? true : null`);
      assert.equal(await session.execute(`return document.querySelector('[data-testid="embedded-frame"]').getAttribute("src")`),
        orders.toString());
      let path;
      for (let i = 0; i < 50 && path !== "/customers"; i++) {
        path = await framePath(session);
        if (path !== "/customers") await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(path, "/customers");

      await signOut(session);
      assert.deepEqual(await signInScreen(session), { button: true, error: null });
      const stored = await session.invoke("auth_access_token");
      assert.deepEqual(stored, { ok: null });
    } finally {
      await app.close();
    }
  });

  it("keeps a collapsed sidebar collapsed after a restart", async () => {
    const { browser, home } = platform;
    let app = await launchApp({ home, env: browser.env });
    try {
      await signIn(app.session);
      await frameSrc(app.session);
      await app.session.click('[data-testid="sidebar-toggle"]');
      await app.session.waitFor(`return document.querySelector('[data-testid="sidebar"]').dataset.collapsed === "true" ? true : null`);
    } finally {
      await app.close();
    }
    app = await launchApp({ home, env: browser.env });
    try {
      const collapsed = await app.session.waitFor(
        `const s = document.querySelector('[data-testid="sidebar"]'); return s ? s.dataset.collapsed : null`, { timeoutMs: 30000 });
      assert.equal(collapsed, "true");
    } finally {
      await app.close();
    }
  });
});

describe("a refused sign-in", () => {
  const platform = platformFixture({ decision: "deny" });

  it("shows the host's text in the error box", async () => {
    const app = await launchApp({ env: platform.browser.env });
    try {
      await signInScreen(app.session);
      await app.session.click('[data-testid="signin-button"]');
      const text = await app.session.waitFor(
        `return document.querySelector('[data-testid="signin-error"]')?.textContent ?? null`, { timeoutMs: 30000 });
      assert.match(text, /Autorisation refusée: access_denied/);
    } finally {
      await app.close();
    }
  });
});

// Any page in the browser (an <img> aimed at the listener) or a local program can send a
// callback before the browser's own: without the attempt's state it is refused, even with an
// error of its own to show, and the sign-in goes on.
describe("a sign-in preceded by forged callbacks", () => {
  const platform = platformFixture({
    forged: ["?code=forged&state=not-the-one", "?error=access_denied&error_description=Pirate", "?error=server_error&state=x"],
  });

  it("answers them 400 and still signs in", async () => {
    const app = await launchApp({ env: platform.browser.env });
    try {
      await signInScreen(app.session);
      await app.session.click('[data-testid="signin-button"]');
      await waitForFrame(app.session);
      assert.deepEqual(platform.browser.forgedStatuses(), ["400", "400", "400"]);
      const token = await app.session.invoke("auth_access_token");
      assert.equal(typeof token.ok, "string");
    } finally {
      await closeSignedOut(app);
    }
  });
});
