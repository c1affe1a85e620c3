// Start-up failures of the real binary.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "node:test";
import { APP_BINARY, IDENTIFIER } from "./lib/webdriver.mjs";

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
