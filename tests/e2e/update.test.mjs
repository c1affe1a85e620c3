// Installation and self-update: `make install`'s layout in a temporary prefix, `make dist`'s
// release (with its Debian package), then the installed copy against the simulator's update server offering a newer
// archive — signed with another key, signed as an older release, or larger than the limit (never
// installed, nothing shown, the folder untouched), then signed with the configured key as the
// advertised release (installed silently with safe modes whatever the archive says, the notice
// offers the restart, the new folder runs and the previous one is removed at that start).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { spawnSim } from "./lib/sim.mjs";
import { APP_BINARY, launchApp, waitForBoot } from "./lib/webdriver.mjs";

const BUILD = resolve(dirname(APP_BINARY), "..");
const ROOT = resolve(BUILD, "..");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const work = mkdtempSync(join(tmpdir(), "vorena-e2e-update-"));
const prefix = join(work, "prefix");
const appFolder = join(prefix, "lib", "vorena-desktop");
const oldFolder = `${appFolder}.old`;

// Throwaway key pairs made by Debian's minisign; the public key as the updater takes it.
function keyPair(name) {
  const pub = join(work, `${name}.pub`);
  const sec = join(work, `${name}.sec`);
  execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", sec], { stdio: "ignore" });
  return { pub, sec, setting: Buffer.from(readFileSync(pub)).toString("base64") };
}

// Signed as `make dist` signs 0.2.0 unless told otherwise.
function sign(key, file, signedAs = "vorena-desktop 0.2.0 linux-x86_64") {
  execFileSync("minisign", ["-S", "-s", key.sec, "-m", file, "-x", `${file}.minisig`, "-t", signedAs], { stdio: "ignore" });
  return readFileSync(`${file}.minisig`).toString("base64");
}

// The simulator on the port the application's settings name (3110; its update server on 3111).
async function startUpdateServer() {
  const dir = join(work, "sim");
  mkdirSync(dir, { recursive: true });
  const child = await spawnSim(join(dir, "state.db"), ["--reset"], 3110, "update server on");
  return {
    certificate: join(dir, "update-server.crt"),
    async offer(body) {
      const res = await fetch("http://localhost:3110/__control/release", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      assert.equal(res.status, 200);
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once("exit", r)));
    },
  };
}

// The release the installed copy is offered: this build's folder with a marker, called 0.2.0;
// `change` may alter the folder before it is packed.
function newerArchive(key, name, { signedAs, change } = {}) {
  const tree = join(work, `tree-${name}`);
  mkdirSync(tree, { recursive: true });
  execFileSync("tar", ["-xzf", join(work, "dist", "vorena-desktop-0.1.0-linux-x86_64.tar.gz"), "-C", tree]);
  writeFileSync(join(tree, "vorena-desktop", "release-marker.txt"), "0.2.0\n");
  change?.(join(tree, "vorena-desktop"));
  const archive = join(work, `${name}.tar.gz`);
  execFileSync("tar", ["-czf", archive, "-C", tree, "vorena-desktop"]);
  rmSync(tree, { recursive: true, force: true });
  return { archive, signature: sign(key, archive, signedAs) };
}

function offerBody(name, { archive, signature }) {
  return {
    description: {
      version: "0.2.0",
      notes: "Version de test",
      pub_date: "2026-12-15T10:00:00Z",
      platforms: { "linux-x86_64": { archive: name, signature } },
    },
    archives: { [name]: archive },
  };
}

// The running application's program file, as the kernel names it.
const programOf = (pid) => {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
};
const appPid = (app) => Number(execFileSync("pgrep", ["-P", String(app.driver.pid)], { encoding: "utf8" }).split("\n")[0]);

// Every entry of the application folder with its mode, inode, size and time.
const folderState = () =>
  execFileSync("find", [appFolder, "-printf", "%P %m %i %s %T@\\n"], { encoding: "utf8" }).split("\n").sort().join("\n");
const modeOf = (path) => lstatSync(path).mode & 0o7777;

async function until(check, what, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await sleep(200);
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe("installation and updates", () => {
  let server;
  let key;
  let otherKey;

  before(async () => {
    execFileSync("cmake", ["--install", BUILD, "--prefix", prefix, "--strip"], { stdio: "ignore" });
    key = keyPair("release");
    otherKey = keyPair("other");
    server = await startUpdateServer();
  });

  after(async () => {
    await server?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  it("installs the program folder, its launcher, desktop entry and icons", () => {
    assert.ok(statSync(join(appFolder, "vorena-desktop")).mode & 0o100);
    const launcher = join(prefix, "bin", "vorena-desktop");
    assert.ok(lstatSync(launcher).isSymbolicLink());
    assert.equal(readlinkSync(launcher), "../lib/vorena-desktop/vorena-desktop");
    const entry = readFileSync(join(prefix, "share", "applications", "com.vorena.desktop.desktop"), "utf8");
    for (const line of ["Name=Vorena Desktop", `Exec=${launcher}`, "Icon=com.vorena.desktop", "StartupWMClass=vorena-desktop", "Type=Application"])
      assert.ok(entry.split("\n").includes(line), line);
    assert.match(entry, /^Comment=.*ventes/m);
    assert.match(entry, /^Categories=.*Office;/m);
    for (const size of [16, 32, 48, 128, 256]) {
      const png = readFileSync(join(prefix, "share", "icons", "hicolor", `${size}x${size}`, "apps", "com.vorena.desktop.png"));
      assert.equal(png.subarray(1, 4).toString(), "PNG");
      assert.equal(png.readUInt32BE(16), size, `width of the ${size} icon`);
    }
  });

  it("makes a signed release with its description, and never of a build for tests unless told", () => {
    const dist = (env = {}) =>
      execFileSync("bash", [join(ROOT, "packaging", "dist.sh"), BUILD], {
        env: { ...process.env, VORENA_DIST_DIR: join(work, "dist"), VORENA_UPDATER_SECRET_KEY: key.sec, ...env },
        stdio: "pipe",
      });
    // This build reads the update key from the environment: not a release.
    assert.throws(() => dist(), /is a build for tests/);
    assert.equal(existsSync(join(work, "dist")), false);
    dist({ VORENA_DIST_TEST_BUILD: "1" });
    const name = "vorena-desktop-0.1.0-linux-x86_64.tar.gz";
    const archive = join(work, "dist", name);
    const listing = execFileSync("tar", ["-tzf", archive], { encoding: "utf8" }).split("\n");
    assert.ok(listing.includes("vorena-desktop/vorena-desktop"), listing.join(" "));
    assert.ok(listing.includes("vorena-desktop/vorena-update-swap"), listing.join(" "));
    // The Debian package beside it; an install made from it is left to the package manager.
    const arch = execFileSync("dpkg", ["--print-architecture"], { encoding: "utf8" }).trim();
    const deb = join(work, "dist", `vorena-desktop_0.1.0_${arch}.deb`);
    assert.equal(execFileSync("dpkg-deb", ["--field", deb, "Package"], { encoding: "utf8" }).trim(), "vorena-desktop");
    assert.ok(!listing.includes("vorena-desktop/package-managed"), listing.join(" "));
    const release = JSON.parse(readFileSync(join(work, "dist", "latest.json"), "utf8"));
    assert.equal(release.version, "0.1.0");
    assert.match(release.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const entry = release.platforms["linux-x86_64"];
    assert.equal(entry.url, `https://localhost:3111/desktop/archives/${name}`);
    assert.equal(Buffer.from(entry.signature, "base64").toString(), readFileSync(`${archive}.minisig`, "utf8"));
    execFileSync("minisign", ["-V", "-q", "-p", key.pub, "-m", archive]);
    // What the updater requires of the signature: this very version and platform.
    assert.equal(readFileSync(`${archive}.minisig`, "utf8").split("\n")[2], "trusted comment: vorena-desktop 0.1.0 linux-x86_64");
  });

  const env = () => ({ VORENA_UPDATER_PUBKEY: key.setting, VORENA_UPDATER_CA_FILE: server.certificate });

  // The installed copy starts with `offer` served, logs `refusal` and leaves its folder as it was.
  async function refusedAtStart(offer, refusal) {
    await server.offer(offer);
    const before = folderState();
    const app = await launchApp({ binary: join(prefix, "bin", "vorena-desktop"), env: env() });
    try {
      await waitForBoot(app.session);
      await until(
        () => existsSync(app.dirs.logFile) && readFileSync(app.dirs.logFile, "utf8").split("\n")
          .some((line) => /updater: download \[[a-z_]+\]: /.test(line) && line.includes(refusal)),
        `the refusal in the log: ${refusal}`);
      assert.equal(await app.session.execute(`return document.querySelector('[data-testid="update-notice"]') === null`), true);
      assert.equal(folderState(), before);
      assert.equal(existsSync(join(appFolder, "release-marker.txt")), false);
      assert.equal(existsSync(oldFolder), false);
    } finally {
      await app.close();
    }
  }

  it("never installs an archive signed with another key, and shows nothing", async () => {
    await refusedAtStart(offerBody("other.tar.gz", newerArchive(otherKey, "other")),
      "the signature was made with another key");
  });

  it("never installs an archive signed as an older release advertised as newer", async () => {
    await refusedAtStart(
      offerBody("older.tar.gz", newerArchive(key, "older", { signedAs: "vorena-desktop 0.0.9 linux-x86_64" })),
      "la mise à jour est signée pour la version « 0.0.9 », pas pour la version annoncée 0.2.0");
  });

  // 200 MiB and one byte of filler, with its length declared, then chunked without one.
  for (const chunked of [false, true]) {
    it(`refuses an archive past 200 MiB ${chunked ? "sent without its length" : "by its declared length"}`, async () => {
      // Signed as the advertised release: only the size stands in the way.
      writeFileSync(join(work, "small"), "x");
      const body = offerBody("big.tar.gz", { archive: "", signature: sign(key, join(work, "small")) });
      body.archives = { "big.tar.gz": { filler: 200 * 1024 * 1024 + 1, chunked } };
      await refusedAtStart(body, "la réponse dépasse la taille permise de 209715200 octets");
    });
  }

  it("installs a newer signed release silently with safe modes, offers the restart, and the new folder runs", async () => {
    // Modes no release should carry: set-user-id, set-group-id, sticky, writable by anyone.
    const unsafe = (folder) => {
      chmodSync(join(folder, "vorena-desktop"), 0o4755);
      mkdirSync(join(folder, "open"));
      chmodSync(join(folder, "open"), 0o1777);
      writeFileSync(join(folder, "open", "shared.txt"), "x");
      chmodSync(join(folder, "open", "shared.txt"), 0o666);
      writeFileSync(join(folder, "helper"), "#!/bin/sh\n");
      chmodSync(join(folder, "helper"), 0o6777);
    };
    await server.offer(offerBody("good.tar.gz", newerArchive(key, "good", { change: unsafe })));
    const app = await launchApp({ binary: join(prefix, "bin", "vorena-desktop"), env: env() });
    try {
      await waitForBoot(app.session);
      const notice = await app.session.waitFor(
        `return document.querySelector('[data-testid="update-notice"]')?.innerText ?? null`, { timeoutMs: 60000 });
      assert.match(notice, /Mise à jour prête/);
      assert.match(notice, /La version 0\.2\.0 vient d'être installée\./);
      assert.equal(readFileSync(join(appFolder, "release-marker.txt"), "utf8"), "0.2.0\n");
      assert.ok(existsSync(join(oldFolder, "vorena-desktop")));
      for (const [path, mode] of [["vorena-desktop", 0o755], ["open", 0o755], ["open/shared.txt", 0o644], ["helper", 0o755], ["release-marker.txt", 0o644], ["", 0o755]])
        assert.equal(modeOf(join(appFolder, path)).toString(8), mode.toString(8), path);
      const pid = appPid(app);
      assert.equal(programOf(pid), join(oldFolder, "vorena-desktop"));

      // The restarted program must not find the same release again.
      await server.offer({});
      await app.session.execute(
        `setTimeout(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Redémarrer").click(), 50); return true;`);
      await until(() => programOf(pid) === join(appFolder, "vorena-desktop"), "the program of the new folder");
      await until(() => !existsSync(oldFolder), "the previous version's removal at the new start");
      assert.equal(readFileSync(join(appFolder, "release-marker.txt"), "utf8"), "0.2.0\n");
    } finally {
      await app.close();
    }
  });
});
