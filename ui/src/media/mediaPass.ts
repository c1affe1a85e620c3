// Brings the on-disk product image cache in line with the local catalogue: vanished files are
// noticed, new or changed images downloaded, images no product uses any more removed.
// Stateless between runs: everything it needs is in the database and on disk, so two passes may
// overlap (the second one picks up the first one's unfinished items again).
import { DATABASE_ADDRESS, errorText, openDatabase, type Database } from "../bridge";
import { API_URL } from "../lib/config";
import { hostMedia, type MediaHost } from "./hostMedia";
import { resolveMediaUrl } from "./mediaUrl";

export const MEDIA_CACHE_UPDATED_EVENT = "vorena:media-cache-updated";
export const VANISHED_FILE_TEXT = "Fichier local absent";
export const MAX_DOWNLOADS_IN_FLIGHT = 4;
const UNRESOLVABLE_URL_TEXT = "URL média invalide";

export interface MediaPassOptions {
  address?: string;
  apiUrl?: string;
  host?: MediaHost;
  now?: () => number;
  /** Called once when the pass had images to fetch; the catalogue reloads on it. */
  notifyUpdated?: () => void;
}

interface WorkItem {
  source_url: string;
  fallback_url: string | null;
  version: string | null;
}

// Distinct non-empty image URLs of live products and variants.
const CURRENT_IMAGES = `
  SELECT image_url FROM products WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
  UNION
  SELECT image_url FROM product_variants WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''`;

const WORK_ITEMS = `
  WITH carriers AS (
    SELECT image_url, image_fallback_url, image_version FROM products
      WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
    UNION ALL
    SELECT image_url, image_fallback_url, image_version FROM product_variants
      WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
  ), items AS (
    SELECT image_url AS source_url, MAX(image_fallback_url) AS fallback_url, MAX(image_version) AS version
      FROM carriers GROUP BY image_url
  )
  SELECT items.source_url, items.fallback_url, items.version
    FROM items LEFT JOIN media_cache ON media_cache.source_url = items.source_url
   WHERE media_cache.source_url IS NULL
      OR media_cache.status <> 'ready'
      OR COALESCE(media_cache.remote_version, '') <> COALESCE(items.version, '')`;

// A file shared with a current image stays.
const ORPHAN_FILES = `
  SELECT DISTINCT local_path FROM media_cache
   WHERE source_url NOT IN (${CURRENT_IMAGES})
     AND local_path IS NOT NULL
     AND local_path NOT IN (
       SELECT local_path FROM media_cache
        WHERE source_url IN (${CURRENT_IMAGES}) AND local_path IS NOT NULL)`;

const WRITE_READY = `
  INSERT INTO media_cache (source_url, remote_version, local_path, mime_type, byte_size, status, error, updated_at, last_accessed_at)
  VALUES (?, ?, ?, ?, ?, 'ready', NULL, ?, ?)
  ON CONFLICT (source_url) DO UPDATE SET
    remote_version = excluded.remote_version, local_path = excluded.local_path, mime_type = excluded.mime_type,
    byte_size = excluded.byte_size, status = 'ready', error = NULL,
    updated_at = excluded.updated_at, last_accessed_at = excluded.last_accessed_at`;

// An existing row keeps its status, version and file: a ready image stays shown from its older
// file, and its differing version gets it tried again next pass.
const WRITE_ERROR = `
  INSERT INTO media_cache (source_url, remote_version, status, error, updated_at)
  VALUES (?, ?, 'error', ?, ?)
  ON CONFLICT (source_url) DO UPDATE SET error = excluded.error, updated_at = excluded.updated_at`;

function dispatchUpdated(): void {
  if (typeof window !== "undefined") window.dispatchEvent(new Event(MEDIA_CACHE_UPDATED_EVENT));
}

/** One media pass. Download failures are recorded per image; a host or database failure fails the pass. */
export async function runMediaPass(options: MediaPassOptions = {}): Promise<void> {
  const host = options.host ?? hostMedia;
  const apiUrl = options.apiUrl ?? API_URL;
  const now = options.now ?? Date.now;
  const db = await openDatabase(options.address ?? DATABASE_ADDRESS);

  await markVanishedFiles(db, host);

  const items = await db.select<WorkItem[]>(WORK_ITEMS);
  let position = 0;
  const worker = async () => {
    for (let item = items[position++]; item; item = items[position++]) await cacheItem(db, host, apiUrl, now, item);
  };
  const workers = Array.from({ length: Math.min(MAX_DOWNLOADS_IN_FLIGHT, items.length) }, worker);
  // Every worker ends before the pass goes on or fails: no download outlives its pass.
  const settled = await Promise.allSettled(workers);
  const failed = settled.find((s): s is PromiseRejectedResult => s.status === "rejected");
  if (failed) throw failed.reason;

  const orphans = await db.select<{ local_path: string }[]>(ORPHAN_FILES);
  if (orphans.length > 0) await host.removeCachedMedia(orphans.map((o) => o.local_path));
  await db.execute(`DELETE FROM media_cache WHERE source_url NOT IN (${CURRENT_IMAGES})`);

  if (items.length > 0) (options.notifyUpdated ?? dispatchUpdated)();
}

async function markVanishedFiles(db: Database, host: MediaHost): Promise<void> {
  const ready = await db.select<{ local_path: string }[]>(
    "SELECT DISTINCT local_path FROM media_cache WHERE status = 'ready' AND local_path IS NOT NULL",
  );
  if (ready.length === 0) return;
  const missing = await host.missingCachedMedia(ready.map((r) => r.local_path));
  if (missing.length === 0) return;
  await db.executeBatch(
    missing.map((path) => ({
      query: "UPDATE media_cache SET status = 'error', error = ? WHERE local_path = ?",
      values: [VANISHED_FILE_TEXT, path],
    })),
  );
}

/** Primary, then fallback. Only a failing database write rejects. */
async function cacheItem(db: Database, host: MediaHost, apiUrl: string, now: () => number, item: WorkItem): Promise<void> {
  const attemptedAt = now();
  try {
    let cached;
    try {
      cached = await host.cacheRemoteMedia(resolveOrRefuse(item.source_url, apiUrl));
    } catch (primaryFailure) {
      if (!item.fallback_url) throw primaryFailure;
      cached = await host.cacheRemoteMedia(resolveOrRefuse(item.fallback_url, apiUrl));
    }
    await db.execute(WRITE_READY, [
      item.source_url,
      item.version,
      cached.localPath,
      cached.mimeType,
      cached.byteSize,
      attemptedAt,
      attemptedAt,
    ]);
  } catch (failure) {
    await db.execute(WRITE_ERROR, [item.source_url, item.version, errorText(failure), attemptedAt]);
  }
}

function resolveOrRefuse(url: string, apiUrl: string): string {
  try {
    return resolveMediaUrl(url, apiUrl);
  } catch {
    // Same words as the host's for a URL it cannot parse.
    throw new Error(UNRESOLVABLE_URL_TEXT);
  }
}
