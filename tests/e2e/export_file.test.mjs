// Saving a file where the user chooses, in the real application: the system's save dialog over
// the window, or, in this build for tests, the stand-in that VORENA_SAVE_DIALOG_FILE answers for.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";
import { launchApp, waitForBoot } from "./lib/webdriver.mjs";

describe("saving an export", () => {
  it("writes the page's text at the chosen path, the user's alone", async () => {
    const folder = mkdtempSync(join(tmpdir(), "vorena-export-"));
    const target = join(folder, "opérations.json");
    const app = await launchApp({ env: { VORENA_SAVE_DIALOG_FILE: target } });
    try {
      await waitForBoot(app.session);
      const contents = JSON.stringify({ operations: [{ raison: "Produit inconnu", montant: 12.5 }] }, null, 2);
      const saved = await app.session.invoke("export.save_file", { suggestedName: "operations.json", contents });
      assert.deepEqual(saved, { ok: { saved: true, path: target } });
      assert.equal(readFileSync(target, "utf8"), contents);
      assert.equal(statSync(target).mode & 0o777, 0o600);
    } finally {
      await app.close();
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it("shows one system dialog at a time: a second request while it is open is busy", async () => {
    const app = await launchApp({ env: { VORENA_SAVE_DIALOG_FILE: "" } });
    try {
      await waitForBoot(app.session);
      // Whichever request reaches the window second is refused; the other waits for the user.
      const first = await app.session.executeAsync(`
        const done = arguments[0];
        const ask = () => window.__VORENA_IPC__.invoke("export.save_file", { suggestedName: "operations.json", contents: "{}" })
          .then((ok) => ({ ok }), (e) => ({ err: e.message, code: e.code }));
        Promise.race([ask(), ask()]).then(done);`);
      assert.equal(first.code, "busy", JSON.stringify(first));
      assert.match(first.err, /déjà ouverte/);
    } finally {
      await app.close();
    }
  });
});
