// The package unpacked into a throwaway root (VORENA_DEB_ROOT, from VORENA_DEB): what it holds
// and declares, and its program started to its first screen under Xvfb. Run by packaging/check-deb.sh.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readlinkSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { it } from "node:test";
import { launchApp, waitForBoot } from "../tests/e2e/lib/webdriver.mjs";

const root = process.env.VORENA_DEB_ROOT;
const deb = process.env.VORENA_DEB;
const folder = join(root, "usr", "lib", "vorena-desktop");
const field = (name) => execFileSync("dpkg-deb", ["--field", deb, name], { encoding: "utf8" }).trim();

it("declares the libraries its programs link as dependencies", () => {
  const depends = field("Depends");
  for (const lib of [/libwebkit2gtk-4\.1-0/, /libsqlite3-0/, /libarchive13/, /libsodium23/, /libc6/]) assert.match(depends, lib);
  // Only the swap helper, which this package leaves out, asks for an administrator's rights.
  assert.doesNotMatch(field("Recommends"), /\bpkexec\b/);
});

it("holds the program folder, owned by the package manager, and a launcher leading into it", () => {
  assert.equal(statSync(join(folder, "vorena-desktop")).mode & 0o777, 0o755);
  assert.ok(existsSync(join(folder, "package-managed")));
  // The package manager updates this install: no swap helper, no administrator prompt for one.
  assert.ok(!existsSync(join(folder, "vorena-update-swap")));
  assert.ok(!existsSync(join(root, "usr", "share", "polkit-1")));
  const launcher = join(root, "usr", "bin", "vorena-desktop");
  assert.equal(resolve(join(root, "usr", "bin"), readlinkSync(launcher)), join(folder, "vorena-desktop"));
  const entry = readFileSync(join(root, "usr", "share", "applications", "com.vorena.desktop.desktop"), "utf8");
  assert.match(entry, /^Exec=\/usr\/bin\/vorena-desktop$/m);
  const metainfo = readFileSync(join(root, "usr", "share", "metainfo", "com.vorena.desktop.metainfo.xml"), "utf8");
  assert.match(metainfo, /<summary xml:lang="fr">/);
  assert.match(metainfo, new RegExp(`<release version="${field("Version").replace(/\./g, "\\.")}"`));
});

it("starts the installed program to its sign-in screen", async () => {
  const app = await launchApp({ binary: join(folder, "vorena-desktop") });
  try {
    assert.match(await waitForBoot(app.session), new RegExp(`Version ${field("Version").replace(/\./g, "\\.")}`));
  } finally {
    await app.close();
  }
});
