// What the real application writes is the user's alone: its configuration, data and log folders
// (database, log, media cache, WebKit's storage and cache) are 0700 and every file in them 0600,
// on a fresh install and on an install an earlier version left readable by everyone.
import assert from "node:assert/strict";
import { chmodSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";
import { launchApp, removeWhenQuiet, select, waitForBoot } from "./lib/webdriver.mjs";
import { closeSignedOut, launchSignedIn, platformFixture } from "./lib/fixture.mjs";

/** Every entry under each of `roots`, the roots included, with its kind and permission bits. */
function entriesUnder(roots) {
  const out = [];
  const visit = (path) => {
    let st;
    try {
      st = lstatSync(path);
    } catch (e) {
      if (e.code === "ENOENT") return; // a helper's temporary file, gone in between
      throw e;
    }
    const kind = st.isSymbolicLink() ? "link" : st.isDirectory() ? "folder" : "file";
    out.push({ path, kind, mode: st.mode & 0o7777 });
    if (kind !== "folder") return;
    let names = [];
    try {
      names = readdirSync(path);
    } catch (e) {
      if (e.code !== "ENOENT") throw e;
    }
    for (const name of names) visit(join(path, name));
  };
  for (const root of roots) visit(root);
  return out;
}

/** The entries whose mode is not 0700 (folders) or 0600 (anything else but links). */
function notPrivate(entries) {
  return entries
    .filter(({ kind, mode }) => kind !== "link" && mode !== (kind === "folder" ? 0o700 : 0o600))
    .map(({ path, mode }) => `${path} ${mode.toString(8)}`);
}

// The app's own folders; on a fresh install, the XDG homes it created for them as well.
const ownFolders = (dirs) => [dirs.config, dirs.data];
const createdFolders = (dirs) => [join(dirs.root, "config"), join(dirs.root, "data")];

describe("files of a fresh install", () => {
  const platform = platformFixture({ home: "private" });

  it("are the user's alone after a sign-in, a sync and the media cache", async () => {
    const { home, browser } = platform;
    const app = await launchSignedIn({ home, env: browser.env });
    let dirs;
    try {
      ({ dirs } = app);
      await app.session.waitFor(
        `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: arguments[0], values: [] })
           .then(([row]) => row.n > 0 ? true : null)`,
        { timeoutMs: 90000 },
        "SELECT COUNT(*) AS n FROM media_cache WHERE status = 'ready'");
      await app.session.invoke("log.log", { level: 3, message: "private files test" });
      const [{ journal_mode: journal }] = await select(app.session, "PRAGMA journal_mode");
      assert.equal(journal, "wal");

      const running = entriesUnder(createdFolders(dirs));
      const paths = new Set(running.map((e) => e.path));
      // What the test means to cover is there to be looked at.
      for (const path of [
        join(dirs.config, "vorena.db"), join(dirs.config, "vorena.db-wal"), join(dirs.config, "vorena.db-shm"),
        dirs.logFile, join(dirs.media, "products"), join(dirs.data, "webview"),
      ]) assert.ok(paths.has(path), `${path} missing`);
      assert.ok(running.some((e) => e.kind === "file" && e.path.startsWith(join(dirs.media, "products"))), "no media file");
      assert.ok(running.filter((e) => e.kind === "file" && e.path.startsWith(join(dirs.data, "webview"))).length > 0,
        "nothing of WebKit's");
      assert.deepEqual(notPrivate(running), []);
    } finally {
      await closeSignedOut(app);
    }
    // WebKit's helpers write their storage as they stop too.
    assert.deepEqual(notPrivate(entriesUnder(createdFolders(dirs))), []);
  });
});

describe("files of an install left readable by everyone", () => {
  it("are tightened at start, and nothing outside the app's folders is touched", async () => {
    const home = mkdtempSync(join(tmpdir(), "vorena-e2e-loose-"));
    try {
      let app = await launchApp({ home });
      const { dirs } = app;
      try {
        await waitForBoot(app.session);
      } finally {
        await app.close();
      }
      // As an earlier version left it: folders 0755, files 0644, plus a media file, a part
      // file and links from the media folder to a file and a folder outside.
      const outside = join(home, "outside");
      mkdirSync(join(outside, "folder"), { recursive: true });
      writeFileSync(join(outside, "notes.txt"), "mine");
      writeFileSync(join(outside, "folder", "inner.txt"), "mine");
      mkdirSync(join(dirs.media, "products"), { recursive: true });
      writeFileSync(join(dirs.media, "products", "old.png"), "png");
      writeFileSync(join(dirs.media, "products", "old.png.part"), "pn");
      symlinkSync(join(outside, "notes.txt"), join(dirs.media, "link-to-file"));
      symlinkSync(join(outside, "folder"), join(dirs.media, "link-to-folder"));
      const before = entriesUnder(ownFolders(dirs));
      for (const { path, kind } of before) if (kind !== "link") chmodSync(path, kind === "folder" ? 0o755 : 0o644);
      for (const path of [outside, join(outside, "folder")]) chmodSync(path, 0o755);
      for (const path of [join(outside, "notes.txt"), join(outside, "folder", "inner.txt")]) chmodSync(path, 0o644);
      assert.ok(before.some((e) => e.path === join(dirs.config, "vorena.db")), "no database from the first start");
      assert.ok(existsSync(dirs.logFile), "no log from the first start");

      app = await launchApp({ home });
      try {
        await waitForBoot(app.session);
        const after = entriesUnder(ownFolders(dirs));
        assert.deepEqual(notPrivate(after), []);
        for (const e of before) assert.ok(after.some((a) => a.path === e.path), `${e.path} went missing`);
      } finally {
        await app.close();
      }
      for (const path of [outside, join(outside, "folder")]) assert.equal(lstatSync(path).mode & 0o7777, 0o755, path);
      for (const path of [join(outside, "notes.txt"), join(outside, "folder", "inner.txt")])
        assert.equal(lstatSync(path).mode & 0o7777, 0o644, path);
    } finally {
      await removeWhenQuiet(home);
    }
  });
});
