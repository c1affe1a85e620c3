// A build without tests is a release: its configuration refuses the simulator's addresses and an
// empty update key unless it is a demo build, and packaging refuses a demo build or one for tests.
// Run by scripts/test.sh (stage `package`).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, it } from "node:test";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const work = mkdtempSync(join(tmpdir(), "vorena-release-settings-"));
after(() => rmSync(work, { recursive: true, force: true }));

const RELEASE = {
  VORENA_APP_URL: "https://app.vorena.example",
  VORENA_API_URL: "https://api.vorena.example",
  VORENA_UPDATER_ENDPOINT: "https://downloads.vorena.example/desktop/latest.json",
  VORENA_SUPPORT_CHAT_URL: "https://support.vorena.example/chat",
  VORENA_UPDATER_PUBKEY: Buffer.from("untrusted comment: minisign public key\nRWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n").toString("base64"),
};

let folders = 0;
function configure(settings, extra = []) {
  const dir = join(work, `build-${folders++}`);
  const defs = Object.entries(settings).map(([k, v]) => `-D${k}=${v}`);
  const run = spawnSync("cmake", ["-S", ROOT, "-B", dir, "-G", "Ninja", "-DVORENA_BUILD_TESTS=OFF", ...defs, ...extra],
    { encoding: "utf8" });
  return { dir, status: run.status, output: run.stdout + run.stderr };
}

function packaging(script, dir, env = {}) {
  const key = join(work, "unused.key");
  writeFileSync(key, "");
  const run = spawnSync("bash", [join(ROOT, "packaging", script), dir, join(work, "out")], {
    encoding: "utf8",
    env: { ...process.env, VORENA_UPDATER_SECRET_KEY: key, VORENA_DIST_DIR: join(work, "out"), ...env },
  });
  return { status: run.status, output: run.stdout + run.stderr };
}

describe("a build without tests", () => {
  const refusals = [
    ["the simulator's defaults", {}, /VORENA_APP_URL is not an https:\/\/ address: "http:\/\/localhost:3110"/],
    ["an app address over http", { ...RELEASE, VORENA_APP_URL: "http://app.vorena.example" }, /VORENA_APP_URL is not an https/],
    ["an API address over http", { ...RELEASE, VORENA_API_URL: "http://api.vorena.example" }, /VORENA_API_URL is not an https/],
    ["an API on this machine", { ...RELEASE, VORENA_API_URL: "https://localhost:3110" }, /VORENA_API_URL names this machine/],
    ["an app on the loopback address", { ...RELEASE, VORENA_APP_URL: "https://127.0.0.1" }, /VORENA_APP_URL names this machine/],
    ["updates from this machine", { ...RELEASE, VORENA_UPDATER_ENDPOINT: "https://[::1]:3111/desktop/latest.json" }, /VORENA_UPDATER_ENDPOINT names this machine/],
    ["no update key", { ...RELEASE, VORENA_UPDATER_PUBKEY: "" }, /VORENA_UPDATER_PUBKEY \(the update signature key\) is empty/],
    ["an empty https address", { ...RELEASE, VORENA_API_URL: "https://" }, /VORENA_API_URL is not an https/],
  ];
  for (const [name, settings, problem] of refusals) {
    it(`stops at configure time with ${name}`, () => {
      const { status, output } = configure(settings);
      assert.notEqual(status, 0, output);
      assert.match(output, problem);
      assert.match(output, /VORENA_DEMO_BUILD=ON/);
    });
  }

  it("configures with the platform's HTTPS addresses and the update key, without test overrides", () => {
    const { dir, status, output } = configure({ ...RELEASE, VORENA_APP_URL: "https://localhost.vorena.example" });
    assert.equal(status, 0, output);
    const config = readFileSync(join(dir, "generated", "build_config.hpp"), "utf8");
    assert.match(config, /kTestOverrides = false;/);
    assert.match(config, /kApiUrl = "https:\/\/api\.vorena\.example";/);
  });

  describe("configured as a demo", () => {
    const demo = configure({}, ["-DVORENA_DEMO_BUILD=ON"]);

    it("keeps the simulator's addresses", () => {
      assert.equal(demo.status, 0, demo.output);
      assert.match(readFileSync(join(demo.dir, "generated", "build_config.hpp"), "utf8"), /kApiUrl = "http:\/\/localhost:3110";/);
    });

    for (const script of ["deb.sh", "dist.sh"]) {
      it(`is never packaged by ${script}`, () => {
        const { status, output } = packaging(script, demo.dir);
        assert.notEqual(status, 0, output);
        assert.match(output, /is not a release build/);
        assert.match(output, /VORENA_API_URL is not an https:\/\/ address/);
        assert.match(output, /VORENA_UPDATER_PUBKEY \(the update signature key\) is empty/);
      });
    }
  });

  describe("configured for tests", () => {
    const tests = configure({ ...RELEASE }, ["-DVORENA_TEST_OVERRIDES=ON"]);
    for (const script of ["deb.sh", "dist.sh"]) {
      it(`is never packaged by ${script}`, () => {
        assert.equal(tests.status, 0, tests.output);
        const { status, output } = packaging(script, tests.dir);
        assert.notEqual(status, 0, output);
        assert.match(output, /is a build for tests/);
      });
    }
  });
});
