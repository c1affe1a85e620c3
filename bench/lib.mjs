// What the benchmarks of bench/run.mjs share: the build's programs, timing statistics, process
// trees, scripts bundled for the application window, and the large generated company signed in.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { browserThatAnswers, startSim } from "../tests/e2e/lib/sim.mjs";
import { launchApp, waitForBoot } from "../tests/e2e/lib/webdriver.mjs";

export const build = resolve(process.argv[2] ?? "build");
export const APP = join(build, "bin", "vorena-desktop");
export const BARE = join(build, "bench", "bare-webview");

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function descendants(rootPid) {
  return [...processTree(rootPid)].filter((p) => p !== rootPid);
}

export function processTree(rootPid) {
  const parent = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(entry), Number(fields[1]));
    } catch { /* gone */ }
  }
  const tree = new Set([rootPid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, ppid] of parent) if (tree.has(ppid) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  return tree;
}

export const SYNC_SIZES = process.env.BENCH_SYNC_SIZES ?? "products=20000,variants=50000,customers=10000,orders=5000";

// A script of bench/ (`apply/x.ts`, `load/y.ts`) with the UI modules it imports, to run inside an application window.
export function bundleForWindow(entry) {
  return execFileSync(join(new URL("../ui/node_modules/.bin/esbuild", import.meta.url).pathname),
    [new URL(entry.includes("/") ? `./${entry}` : `./apply/${entry}`, import.meta.url).pathname, "--bundle", "--format=iife", "--platform=browser",
      "--define:import.meta.env={}", "--log-level=warning"], { encoding: "utf8" });
}

export const CURRENT_IMAGES = `
  SELECT image_url FROM products WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''
  UNION
  SELECT image_url FROM product_variants WHERE _deleted = 0 AND image_url IS NOT NULL AND image_url <> ''`;

export function pct(xs, p) {
  const sorted = [...xs].sort((a, b) => a - b);
  return Math.round(sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] * 10) / 10;
}

// The generated large company, signed in, synced and with its images downloaded.
export async function signedInLargeCompany() {
  const sim = await startSim(["--generate", SYNC_SIZES]);
  const browser = browserThatAnswers("approve", "gerant@bench.demo");
  const app = await launchApp({ binary: APP, env: browser.env });
  const { session } = app;
  await waitForBoot(session);
  await session.click('[data-testid="signin-button"]');
  await session.waitFor(
    `const t = document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? "";
     return t.startsWith("À jour") ? t : t.startsWith("Erreur") ? "failed: " + t : null;`,
    { timeoutMs: 30 * 60_000, intervalMs: 100 });
  // The image downloads after the first sync reload the catalogue as they land: measure after them.
  await everyImageCached(session, 200);
  return { sim, browser, app };
}

/** Resolves once every current product and variant image has its media cache row. */
export function everyImageCached(session, intervalMs) {
  return session.waitFor(
    `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: arguments[0], values: [] })
       .then(([row]) => row.images > 0 && row.images === row.rows ? row : null)`,
    { timeoutMs: 10 * 60_000, intervalMs },
    `SELECT (SELECT COUNT(*) FROM (${CURRENT_IMAGES})) AS images,
            (SELECT COUNT(*) FROM media_cache WHERE source_url IN (${CURRENT_IMAGES})) AS rows`);
}

export async function scannableCodes(session, count) {
  const [{ id: shopId }] = (await session.invoke("sql.select", { db: "sqlite:vorena.db",
    query: "SELECT id FROM shops WHERE _deleted = 0 ORDER BY name LIMIT 1", values: [] })).ok;
  const codes = (await session.invoke("sql.select", { db: "sqlite:vorena.db", query:
    `SELECT v.barcode AS code FROM product_variants v JOIN products p ON p.id = v.product_id
      WHERE v._deleted = 0 AND p._deleted = 0 AND p.is_active = 1 AND v.barcode IS NOT NULL AND v.barcode <> ''
        AND (v.follow_stock = 0 OR v.stock_quantity > 5) AND (p.menus IS NULL OR p.menus IN ('', '[]'))
        AND COALESCE(p.type, '') <> 'services'
        AND (p.shop_id = ? OR EXISTS (SELECT 1 FROM product_shops s WHERE s.product_id = p.id AND s.shop_id = ?))
      ORDER BY v.rowid * 7919 % 10007 LIMIT ?`, values: [shopId, shopId, count] })).ok.map((r) => r.code);
  return { shopId, codes };
}

