// Product images in the real application: downloaded once after the first sync, served from
// disk through the asset scheme, and still there after a restart without the platform.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { describe, it } from "node:test";
import { launchApp, select } from "./lib/webdriver.mjs";
import { closeSignedOut, launchSignedIn, platformFixture, waitForFrame } from "./lib/fixture.mjs";

const CURRENT_IMAGES = `
  SELECT image_url FROM products WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
  UNION
  SELECT image_url FROM product_variants WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''`;

/** Loads each address as the catalogue will, in an <img>; answers the natural width or "refused". */
function loadImages(session, addresses) {
  return session.executeAsync(
    `const [addresses, done] = arguments;
     Promise.all(addresses.map((src) => new Promise((settle) => {
       const img = new Image();
       img.onload = () => settle(img.naturalWidth);
       img.onerror = () => settle("refused");
       img.src = src;
     }))).then(done);`,
    addresses);
}

// The application's own way of naming a cached file, with this launch's key.
const assetAddresses = (session, paths) =>
  session.execute(`return arguments[0].map((p) => window.__VORENA_ASSET_BASE__ + encodeURIComponent(p))`, paths);

describe("product images", () => {
  const platform = platformFixture({ home: "media" });

  it("are on disk after the first sync and still shown after a restart without the platform", async () => {
    const { sim, browser: akwa, home } = platform;
    let ready;
    let app = await launchSignedIn({ home, env: akwa.env });
    try {
      const { session, dirs } = app;
      // The pass ends when every current image has its row, ready or failed.
      await session.waitFor(
        `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: arguments[0], values: [] })
           .then(([row]) => row.images > 0 && row.images === row.rows ? true : null)`,
        { timeoutMs: 90000 },
        `SELECT (SELECT COUNT(*) FROM (${CURRENT_IMAGES})) AS images,
                (SELECT COUNT(*) FROM media_cache WHERE source_url IN (${CURRENT_IMAGES})) AS rows`);

      ready = await select(session, "SELECT source_url, local_path, byte_size FROM media_cache WHERE status = 'ready' ORDER BY source_url");
      assert.ok(ready.length >= 10, `only ${ready.length} images ready`);
      for (const { source_url: source, local_path: path, byte_size: size } of ready) {
        assert.equal(dirname(path), join(dirs.media, "products"));
        assert.equal(readFileSync(path).length, size);
        // Named after the address it came from: its own, or its full-size fallback's.
        const names = [sim.url + source];
        const [{ fallback }] = await select(session,
          `SELECT MAX(image_fallback_url) AS fallback FROM (
             SELECT image_url, image_fallback_url FROM products UNION ALL SELECT image_url, image_fallback_url FROM product_variants)
           WHERE image_url = ?`, [source]);
        if (fallback) names.push(sim.url + fallback);
        const hashes = names.map((u) => createHash("sha256").update(u).digest("hex"));
        assert.ok(hashes.includes(basename(path).split(".")[0]), `${path} is not named after ${names.join(" or ")}`);
      }
      const widths = await loadImages(session, await assetAddresses(session, ready.map((r) => r.local_path)));
      assert.ok(widths.every((w) => typeof w === "number" && w > 0), JSON.stringify(widths));

      // The demo catalogue has images whose addresses answer 404 and have no fallback.
      const failed = await select(session, "SELECT error FROM media_cache WHERE status = 'error'");
      for (const { error } of failed) assert.match(error, /^Média distant refusé: /);
    } catch (e) {
      await closeSignedOut(app);
      throw e;
    }
    await app.close();

    await sim.stop();
    app = await launchApp({ home, env: akwa.env });
    try {
      const { session } = app;
      await waitForFrame(session); // the stored session opens the app offline
      const widths = await loadImages(session, await assetAddresses(session, ready.map((r) => r.local_path)));
      assert.ok(widths.every((w) => typeof w === "number" && w > 0), JSON.stringify(widths));
      assert.ok(ready.every((r) => existsSync(r.local_path)));
      const rows = await select(session, "SELECT COUNT(*) AS n FROM media_cache WHERE status = 'ready'");
      assert.deepEqual(rows, [{ n: ready.length }]);
    } finally {
      await closeSignedOut(app);
    }
  });
});
