// The media pass against the real host router (real SQLite file, real downloads into the host's
// media folder) and this file's own platform simulator serving the product images.
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Database } from "../bridge";
import { runAfterSyncTasks } from "../sync/afterSync";
import { freshDatabase } from "../sync/handlers/test-support";
import { startSim } from "../test/sim";
import { MEDIA_PASS_FAILURE_MESSAGE, runMediaPassAfterEachSync } from "./afterSyncMediaPass";
import { hostMedia, type CachedMedia, type MediaHost } from "./hostMedia";
import { runMediaPass, VANISHED_FILE_TEXT, type MediaPassOptions } from "./mediaPass";

const ADDRESS = "sqlite:media-pass-test.db";
const NOW = 1_760_000_000_000;

let sim: Awaited<ReturnType<typeof startSim>>;
let db: Database;

beforeAll(async () => {
  sim = await startSim();
});
afterAll(() => sim?.stop());

beforeEach(async () => {
  db = await freshDatabase(ADDRESS);
  await db.execute("DELETE FROM media_cache");
});

interface ImageColumns {
  url: string | null;
  fallback?: string | null;
  version?: string | null;
  deleted?: boolean;
}

async function product(id: string, image: ImageColumns): Promise<void> {
  await db.execute(
    `INSERT INTO products (id, shop_id, title, image_url, image_fallback_url, image_version, _deleted)
     VALUES (?, 'shop_akwa', ?, ?, ?, ?, ?)`,
    [id, `Produit ${id}`, image.url, image.fallback ?? null, image.version ?? null, image.deleted ? 1 : 0],
  );
}

async function variant(id: string, productId: string, image: ImageColumns): Promise<void> {
  await db.execute(
    `INSERT INTO product_variants (id, product_id, image_url, image_fallback_url, image_version, _deleted)
     VALUES (?, ?, ?, ?, ?, ?)`,
    [id, productId, image.url, image.fallback ?? null, image.version ?? null, image.deleted ? 1 : 0],
  );
}

interface CacheRow {
  source_url: string;
  remote_version: string | null;
  local_path: string | null;
  mime_type: string | null;
  byte_size: number | null;
  status: string;
  error: string | null;
  updated_at: number;
  last_accessed_at: number | null;
}

const cacheRows = () => db.select<CacheRow[]>("SELECT * FROM media_cache ORDER BY source_url");
const findCacheRow = async (sourceUrl: string) =>
  (await db.select<CacheRow[]>("SELECT * FROM media_cache WHERE source_url = ?", [sourceUrl]))[0];
async function cacheRow(sourceUrl: string): Promise<CacheRow> {
  const row = await findCacheRow(sourceUrl);
  if (!row) throw new Error(`no media_cache row for ${sourceUrl}`);
  return row;
}

const fileNameOf = (url: string, extension: string) => `${createHash("sha256").update(url).digest("hex")}.${extension}`;

/** The real host commands, with each call and the most downloads ever outstanding recorded. */
function recordingHost(beforeDownload?: (url: string) => Promise<void>) {
  const calls: { command: string; arg: unknown }[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const host: MediaHost = {
    async cacheRemoteMedia(url): Promise<CachedMedia> {
      calls.push({ command: "cache_remote_media", arg: url });
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      try {
        await beforeDownload?.(url);
        return await hostMedia.cacheRemoteMedia(url);
      } finally {
        inFlight--;
      }
    },
    missingCachedMedia(paths) {
      calls.push({ command: "missing_cached_media", arg: paths });
      return hostMedia.missingCachedMedia(paths);
    },
    removeCachedMedia(paths) {
      calls.push({ command: "remove_cached_media", arg: paths });
      return hostMedia.removeCachedMedia(paths);
    },
  };
  return {
    host,
    calls,
    downloads: () => calls.filter((c) => c.command === "cache_remote_media").map((c) => c.arg as string),
    maxInFlight: () => maxInFlight,
  };
}

function pass(host: MediaHost, overrides: MediaPassOptions = {}) {
  const notifyUpdated = vi.fn();
  const running = runMediaPass({ address: ADDRESS, apiUrl: sim.url, host, now: () => NOW, notifyUpdated, ...overrides });
  return { running, notifyUpdated };
}

describe("media pass", () => {
  it("calls no host command and announces nothing when no product has an image", async () => {
    await product("p1", { url: null, fallback: "/media/products/full-1.jpg" });
    await product("p2", { url: "" });
    const { host, calls } = recordingHost();
    const { running, notifyUpdated } = pass(host);
    await running;
    expect(calls).toEqual([]);
    expect(notifyUpdated).not.toHaveBeenCalled();
    expect(await cacheRows()).toEqual([]);
  });

  it("downloads every current image once, never more than four at a time, and records ready rows", async () => {
    for (let n = 1; n <= 10; n++) await product(`p${n}`, { url: `/media/products/thumb-${n}.png`, version: "v1" });
    // A variant sharing a product's image, a variant of its own, and images nobody shows any more.
    await variant("v1", "p1", { url: "/media/products/thumb-1.png", fallback: "/media/products/full-1.jpg", version: "v1" });
    await variant("v2", "p2", { url: "/media/products/full-2.jpg", version: null });
    await product("gone", { url: "/media/products/thumb-11.png", deleted: true });
    await variant("v-gone", "p3", { url: "/media/products/thumb-12.png", deleted: true });

    const recording = recordingHost();
    const { running, notifyUpdated } = pass(recording.host);
    await running;

    const expected = [...Array.from({ length: 10 }, (_, i) => `${sim.url}/media/products/thumb-${i + 1}.png`), `${sim.url}/media/products/full-2.jpg`];
    expect(recording.downloads().sort()).toEqual(expected.sort());
    expect(recording.maxInFlight()).toBe(4);
    expect(notifyUpdated).toHaveBeenCalledTimes(1);

    const rows = await cacheRows();
    expect(rows.map((r) => r.source_url).sort()).toEqual(
      [...Array.from({ length: 10 }, (_, i) => `/media/products/thumb-${i + 1}.png`), "/media/products/full-2.jpg"].sort(),
    );
    for (const row of rows) {
      const isJpeg = row.source_url.endsWith(".jpg");
      expect(row).toMatchObject({
        status: "ready",
        error: null,
        remote_version: isJpeg ? null : "v1",
        mime_type: isJpeg ? "image/jpeg" : "image/png",
        updated_at: NOW,
        last_accessed_at: NOW,
      });
      expect(basename(row.local_path!)).toBe(fileNameOf(sim.url + row.source_url, isJpeg ? "jpg" : "png"));
      expect(statSync(row.local_path!).size).toBe(row.byte_size);
    }

    // Everything is up to date: the next pass only checks the files.
    const again = recordingHost();
    const second = pass(again.host);
    await second.running;
    expect(again.calls.map((c) => c.command)).toEqual(["missing_cached_media"]);
    expect(second.notifyUpdated).not.toHaveBeenCalled();
  });

  it("resolves '/'-relative images against the API's origin and others below its path", async () => {
    await product("root", { url: "/media/products/thumb-13.png" });
    await product("relative", { url: "thumb-14.png" });
    await product("absolute", { url: `${sim.url}/media/products/../products/thumb-15.png` });
    const recording = recordingHost();
    await pass(recording.host, { apiUrl: `${sim.url}/media/products/` }).running;
    expect(recording.downloads().sort()).toEqual(
      [`${sim.url}/media/products/thumb-13.png`, `${sim.url}/media/products/thumb-14.png`, `${sim.url}/media/products/thumb-15.png`].sort(),
    );
    expect((await cacheRows()).map((r) => r.status)).toEqual(["ready", "ready", "ready"]);
  });

  it("falls back to the full-size image, and records the host's text when no address works", async () => {
    await product("p-fallback", { url: "/media/products/thumb-404.png", fallback: "/media/products/full-3.jpg", version: "v1" });
    await product("p-broken", { url: "/media/products/full-404.jpg", version: "v1" });
    await product("p-unparsable", { url: "http://[::1" });
    const recording = recordingHost();
    await pass(recording.host).running;

    const fallback = await cacheRow("/media/products/thumb-404.png");
    expect(fallback).toMatchObject({ status: "ready", error: null, remote_version: "v1", mime_type: "image/jpeg" });
    expect(basename(fallback.local_path!)).toBe(fileNameOf(`${sim.url}/media/products/full-3.jpg`, "jpg"));

    const broken = await cacheRow("/media/products/full-404.jpg");
    expect(broken).toMatchObject({ status: "error", remote_version: "v1", local_path: null, updated_at: NOW, last_accessed_at: null });
    expect(broken.error).toMatch(/^Média distant refusé: .*404/);
    expect(await cacheRow("http://[::1")).toMatchObject({ status: "error", error: "URL média invalide" });
    expect(recording.downloads()).not.toContain("http://[::1");
  });

  it("keeps a ready image's file and version when its new version cannot be fetched, and retries every pass", async () => {
    await product("p", { url: "/media/products/thumb-404.png", fallback: "/media/products/full-4.jpg", version: "v1" });
    await pass(recordingHost().host).running;
    const before = await cacheRow("/media/products/thumb-404.png");
    expect(before.status).toBe("ready");

    await db.execute("UPDATE products SET image_fallback_url = NULL, image_version = 'v2' WHERE id = 'p'");
    await pass(recordingHost().host, { now: () => NOW + 1000 }).running;
    const after = await cacheRow("/media/products/thumb-404.png");
    expect(after).toMatchObject({
      status: "ready",
      remote_version: "v1",
      local_path: before.local_path,
      last_accessed_at: NOW,
      updated_at: NOW + 1000,
    });
    expect(after.error).toMatch(/^Média distant refusé: /);
    expect(existsSync(before.local_path!)).toBe(true);

    const retry = recordingHost();
    await pass(retry.host).running;
    expect(retry.downloads()).toEqual([`${sim.url}/media/products/thumb-404.png`]);
  });

  it("downloads an image again when its version changes, into the same file", async () => {
    await product("p", { url: "/media/products/thumb-16.png", version: "v1" });
    await pass(recordingHost().host).running;
    const first = await cacheRow("/media/products/thumb-16.png");

    await db.execute("UPDATE products SET image_version = 'v2' WHERE id = 'p'");
    const recording = recordingHost();
    const { running, notifyUpdated } = pass(recording.host, { now: () => NOW + 5000 });
    await running;
    expect(recording.downloads()).toEqual([`${sim.url}/media/products/thumb-16.png`]);
    expect(notifyUpdated).toHaveBeenCalledTimes(1);
    expect(await cacheRow("/media/products/thumb-16.png")).toMatchObject({
      status: "ready",
      remote_version: "v2",
      local_path: first.local_path,
      updated_at: NOW + 5000,
    });
  });

  it("notices a file deleted on disk and restores it in the same pass", async () => {
    await product("p", { url: "/media/products/thumb-17.png" });
    await pass(recordingHost().host).running;
    const { local_path: path } = await cacheRow("/media/products/thumb-17.png");
    unlinkSync(path!);

    const seenAtDownload: Partial<CacheRow>[] = [];
    const recording = recordingHost(async (url) => {
      seenAtDownload.push(await cacheRow(new URL(url).pathname));
    });
    await pass(recording.host).running;
    expect(seenAtDownload).toEqual([expect.objectContaining({ status: "error", error: VANISHED_FILE_TEXT })]);
    expect(existsSync(path!)).toBe(true);
    expect(await cacheRow("/media/products/thumb-17.png")).toMatchObject({ status: "ready", error: null, local_path: path });
  });

  it("removes the row and file of an image no live product uses, keeping a file another image shares", async () => {
    await product("kept", { url: "/media/products/full-5.jpg" });
    await product("alone", { url: "/media/products/thumb-18.png" });
    await variant("v-alone", "kept", { url: "/media/products/thumb-19.png" });
    await pass(recordingHost().host).running;
    // Added afterwards: two downloads of one address at once may collide on its file.
    await product("sharing", { url: "/media/products/thumb-404.png", fallback: "/media/products/full-5.jpg" });
    await pass(recordingHost().host).running;
    const shared = (await cacheRow("/media/products/full-5.jpg")).local_path!;
    expect((await cacheRow("/media/products/thumb-404.png")).local_path).toBe(shared);
    const alone = (await cacheRow("/media/products/thumb-18.png")).local_path!;
    const variantFile = (await cacheRow("/media/products/thumb-19.png")).local_path!;

    // As the sync handlers delete: soft deletes.
    await db.execute("UPDATE products SET _deleted = 1 WHERE id IN ('sharing', 'alone')");
    await db.execute("UPDATE product_variants SET _deleted = 1 WHERE id = 'v-alone'");
    const recording = recordingHost();
    const { running, notifyUpdated } = pass(recording.host);
    await running;

    expect((await cacheRows()).map((r) => r.source_url)).toEqual(["/media/products/full-5.jpg"]);
    expect(existsSync(shared)).toBe(true);
    expect(existsSync(alone)).toBe(false);
    expect(existsSync(variantFile)).toBe(false);
    expect(recording.calls.find((c) => c.command === "remove_cached_media")?.arg).toEqual(
      expect.arrayContaining([alone, variantFile]),
    );
    expect(notifyUpdated).not.toHaveBeenCalled();
  });

  it("fails as a whole when the host refuses a removal, leaving the orphan rows for the next pass", async () => {
    await product("p", { url: "/media/products/thumb-20.png" });
    await pass(recordingHost().host).running; // the media folder exists from here on
    const outside = join(mkdtempSync(join(tmpdir(), "vorena-media-outside-")), "vorena.db");
    writeFileSync(outside, "not an image");
    await db.execute(
      "INSERT INTO media_cache (source_url, local_path, status, updated_at) VALUES ('/media/products/old.png', ?, 'ready', ?)",
      [outside, NOW],
    );

    await expect(pass(recordingHost().host).running).rejects.toMatchObject({ message: "Suppression refusée hors du cache média" });
    expect(existsSync(outside)).toBe(true);
    expect(await findCacheRow("/media/products/old.png")).toBeDefined();
  });
});

describe("media pass after each sync", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    setTransport(null);
  });

  it("starts after a sync tick and writes its failure to the console", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    setTransport({ invoke: () => Promise.reject("base verrouillée") });
    const unregister = runMediaPassAfterEachSync();
    try {
      runAfterSyncTasks();
      await vi.waitFor(() => expect(consoleError).toHaveBeenCalledWith(MEDIA_PASS_FAILURE_MESSAGE, expect.objectContaining({ message: "base verrouillée" })));
    } finally {
      unregister();
    }
  });
});
