// Start-up failures of the real binary.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "node:test";
import { APP_BINARY, IDENTIFIER, launchApp, removeWhenQuiet, select, waitForBoot } from "./lib/webdriver.mjs";

it("stops with a fatal message naming the failure when the application cannot be built", () => {
  const home = mkdtempSync(join(tmpdir(), "vorena-nodisplay-"));
  try {
    const env = { ...process.env, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data") };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(APP_BINARY, [], { env, encoding: "utf8", timeout: 30000 });
    assert.equal(run.status, 1, run.stderr);
    assert.match(run.stderr, /^error while running the application: cannot open the display/m);
    // Nothing but the log is touched.
    assert.ok(!existsSync(join(home, "config", IDENTIFIER, "vorena.db")));
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

it("keeps a data file that is not a database aside, starts on a fresh one and says so", async () => {
  const home = mkdtempSync(join(tmpdir(), "vorena-e2e-notadb-"));
  const config = join(home, "config", IDENTIFIER);
  mkdirSync(config, { recursive: true, mode: 0o700 });
  const garbage = Buffer.from("Liste des courses : huile, savon, riz.\n".repeat(200));
  writeFileSync(join(config, "vorena.db"), garbage, { mode: 0o600 });
  const app = await launchApp({ home });
  try {
    const { session, dirs } = app;
    await waitForBoot(session);
    const text = await session.waitFor(
      `return document.querySelector('[data-testid="storage-notice-text"]')?.textContent ?? null;`, { timeoutMs: 30000 });
    const kept = readdirSync(config).filter((name) => /^vorena\.db\.illisible-\d{8}-\d{6}(-\d+)?$/.test(name));
    assert.equal(kept.length, 1, readdirSync(config).join(", "));
    assert.equal(
      text,
      `Le fichier de données était illisible : il a été mis de côté sous le nom « ${kept[0]} » et une base neuve a été créée. ` +
        "Les données seront rechargées depuis la plateforme.",
    );
    assert.deepEqual(readFileSync(join(config, kept[0])), garbage);
    assert.equal(statSync(join(config, kept[0])).mode & 0o777, 0o600);
    // The fresh database is migrated and in use.
    assert.deepEqual(await select(session, "SELECT COUNT(*) AS n FROM products"), [{ n: 0 }]);
    assert.match(readFileSync(dirs.logFile, "utf8"), /\[warning\] base sqlite:vorena\.db: fichier illisible \(code 26, not a database\)/);

    await session.click('[data-testid="storage-notice-close"]');
    await session.waitFor(`return document.querySelector('[data-testid="storage-notice"]') ? null : true`);
  } finally {
    await app.close();
    await removeWhenQuiet(home);
  }
});
