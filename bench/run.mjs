// Benchmarks of the host spine, run under Xvfb by `make bench`:
//   cold start   process start → the UI's first mounted render, app vs a bare WebKitGTK window
//   round trip   sequential awaited no-op bridge calls in the real window vs the bare handler
//                (µs per call; p50/p99 over batches of 200 calls, the page clock being clamped to 1 ms)
//   idle memory  total RSS of the app's processes one second after mount
//   sql inserts  single-statement execute calls per second through the real window bridge into
//                the WAL database, beside the same inserts in C++ (autocommit, one transaction)
//   initial sync a generated large company pulled into a fresh database through the real window,
//                sign-in to "À jour", beside the floor (the same rows copied in one transaction)
//                and the page-per-transaction vs statement-per-commit apply (bench/apply/); then
//                the product media pass over that catalogue (first one, and one with nothing to fetch)
//   pos screen   over the same synced catalogue: first render of /pos, search text to grid, scanned
//                barcode to cart (p50/p95, measured in the page to the frame showing the result)
//   printing     a receipt of 20 lines encoded in the window; one 4 KB receipt through the bridge
//                to a capture printer over TCP and through a private CUPS queue
//   report       a day of 2 000 sales of this till: the day report from its button to the frame
//                showing it (p95 budget 100 ms), and its figures read alone
//   load         the till's interactions idle, during a tick and during a first pull, on two cores
//                and one, against their paint floor (bench/load/tillLoad.mjs)
// Prints a summary and writes bench/results/latest.json. Exits non-zero when a ratio
// exceeds its budget (cold start 1.25, round trip 1.5).
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { browserThatAnswers, startSim } from "../tests/e2e/lib/sim.mjs";
import { endProcesses, launchApp, removeWhenQuiet, waitForBoot } from "../tests/e2e/lib/webdriver.mjs";
import { startCapturePrinter, startPrivateCups } from "../tests/e2e/lib/printers.mjs";
import { printTillUnderLoad, tillUnderLoad } from "./load/tillLoad.mjs";
import { APP, BARE, build, bundleForWindow, descendants, everyImageCached, median, pct, processTree, scannableCodes,
  signedInLargeCompany, sleep, SYNC_SIZES } from "./lib.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 20000);

// Starts `cmd`, resolves with {ms, child} once a stdout line matches `marker`.
function startUntil(cmd, args, marker, env = {}) {
  return new Promise((done, fail) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(cmd, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "ignore"] });
    let buf = "";
    const timer = setTimeout(() => { child.kill("SIGKILL"); fail(new Error(`${cmd}: no "${marker}" within 60 s`)); }, 60000);
    child.stdout.on("data", (c) => {
      buf += c;
      if (buf.includes(marker)) {
        clearTimeout(timer);
        child.stdout.removeAllListeners("data");
        child.stdout.resume();
        done({ ms: Number(process.hrtime.bigint() - t0) / 1e6, child, out: buf });
      }
    });
    child.once("exit", (code) => { if (!buf.includes(marker)) { clearTimeout(timer); fail(new Error(`${cmd} exited ${code}`)); } });
  });
}

// Ends the program and waits for its web and network processes too, so that its
// folders can be removed and the next run starts on a quiet machine.
async function stop(child) {
  const tree = descendants(child.pid);
  if (child.exitCode === null && !child.signalCode) {
    child.kill("SIGTERM");
    await new Promise((r) => child.once("exit", r));
  }
  await endProcesses(tree);
}

function homeEnv() {
  const home = mkdtempSync(join(tmpdir(), "vorena-bench-"));
  return { home, env: { XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data") } };
}

// Each start, app or bare, gets empty per-user folders: both pay for a first start.
async function coldStart() {
  const app = [], bare = [];
  // Run -1 is a warm-up (binaries and libraries into the page cache) and is not counted.
  for (let i = -1; i < RUNS; i++) {
    const { home, env } = homeEnv();
    const a = await startUntil(APP, [], "ui: first render", env);
    if (i >= 0) app.push(a.ms);
    await stop(a.child);
    await removeWhenQuiet(home);
    const bareHome = homeEnv();
    const b = await startUntil(BARE, ["cold"], "mounted", bareHome.env);
    if (i >= 0) bare.push(b.ms);
    await stop(b.child);
    await removeWhenQuiet(bareHome.home);
  }
  return { appMs: median(app), bareMs: median(bare), ratio: median(app) / median(bare), runs: RUNS,
           appSamples: app.map(Math.round), bareSamples: bare.map(Math.round) };
}

// Both windows are open at once, driven by WebKitWebDriver (automation itself adds to every
// message), and measured in alternating slices so that both see the same machine. The page
// clock is clamped to 1 ms, so calls are timed in batches of 200.
const BATCH_LOOP = `const [target, batches, done] = arguments;
  (async () => {
    // No eval here: the application's page forbids it.
    const once = target === "app"
      ? () => window.__VORENA_IPC__.invoke("app.version", {})
      : () => window.webkit.messageHandlers.bench.postMessage("noop");
    const k = 200;
    for (let i = 0; i < 200; i++) await once();
    const t = [];
    for (let b = 0; b < batches; b++) {
      const s = performance.now();
      for (let i = 0; i < k; i++) await once();
      t.push((performance.now() - s) / k);
    }
    done(t);
  })();`;

function percentiles(perCallMs) {
  const t = [...perCallMs].sort((a, b) => a - b);
  const q = (p) => Math.round(t[Math.min(t.length - 1, Math.floor(p * t.length))] * 1000);
  return { p50: q(0.5), p99: q(0.99) };
}

async function roundTrip() {
  const bare = await launchApp({ binary: BARE });
  const app = await launchApp({ binary: APP });
  try {
    await app.session.waitFor(`return window.__VORENA_IPC__ && document.getElementById("root") ? true : null`);
    await bare.session.waitFor(`return document.getElementById("root") ? true : null`);
    const slices = 10, batchesPerSlice = Math.max(1, Math.round(ROUNDS / 200 / slices));
    const times = { app: [], bare: [] };
    for (let i = 0; i < slices; i++) {
      times.bare.push(...(await bare.session.executeAsync(BATCH_LOOP, "bare", batchesPerSlice)));
      times.app.push(...(await app.session.executeAsync(BATCH_LOOP, "app", batchesPerSlice)));
    }
    const a = percentiles(times.app), b = percentiles(times.bare);
    return { app: a, bare: b, ratioP50: a.p50 / b.p50, ratioP99: a.p99 / b.p99, rounds: times.app.length * 200 };
  } finally {
    await app.close();
    await bare.close();
  }
}

// CPU time (ms) of every thread of the given processes, keyed "process / thread".
function threadCpu(pids) {
  const out = new Map();
  const hz = 100; // USER_HZ on Linux
  for (const pid of pids) {
    let name;
    try { name = /Name:\s+(\S+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1]; } catch { continue; }
    let tasks = [];
    try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/[0-9]+$/, "#");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const ms = ((Number(fields[11]) + Number(fields[12])) * 1000) / hz;
        const key = `${name} / ${tid === String(pid) ? "main" : comm}`;
        out.set(key, (out.get(key) ?? 0) + ms);
      } catch { /* gone */ }
    }
  }
  return out;
}

// The application's processes (the driver's tree without the driver) and the simulator.
function appAndSimPids(app, sim) {
  return [...processTree(app.driver.pid)].filter((pid) => pid !== app.driver.pid).concat(sim.pid);
}

// Where the CPU went between two readings of threadCpu, largest first.
function cpuBetween(before, after) {
  const rows = [];
  for (const [key, ms] of after) {
    const spent = ms - (before.get(key) ?? 0);
    if (spent >= 10) rows.push({ thread: key, ms: Math.round(spent) });
  }
  return rows.sort((a, b) => b.ms - a.ms);
}

function processTreeRss(rootPid) {
  const tree = processTree(rootPid);
  let kb = 0;
  const names = [];
  for (const pid of tree) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      kb += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      names.push(/Name:\s+(\S+)/.exec(status)?.[1]);
    } catch { /* gone */ }
  }
  return { mib: Math.round((kb / 1024) * 10) / 10, processes: names };
}

async function idleMemory() {
  const { home, env } = homeEnv();
  const a = await startUntil(APP, [], "ui: first render", env);
  await sleep(1000);
  const app = processTreeRss(a.child.pid);
  await stop(a.child);
  await removeWhenQuiet(home);
  const bareHome = homeEnv();
  const b = await startUntil(BARE, ["idle"], "mounted", bareHome.env);
  await sleep(1000);
  const bare = processTreeRss(b.child.pid);
  await stop(b.child);
  await removeWhenQuiet(bareHome.home);
  return { app, bare };
}

async function sqlInserts() {
  const count = Number(process.env.BENCH_SQL_ROWS ?? 5000);
  const direct = JSON.parse(execFileSync(join(build, "bench", "sql-inserts"), [String(count)], { encoding: "utf8" }));
  const app = await launchApp({ binary: APP });
  try {
    await app.session.waitFor(`return window.__VORENA_IPC__ ? true : null`);
    const perSecond = await app.session.executeAsync(
      `const [count, done] = arguments;
       (async () => {
         const ipc = window.__VORENA_IPC__;
         const db = await ipc.invoke("sql.load", { db: "sqlite:vorena.db" });
         await ipc.invoke("sql.execute", { db, query: "PRAGMA journal_mode=WAL;", values: [] });
         await ipc.invoke("sql.execute", { db, query: "PRAGMA busy_timeout=5000;", values: [] });
         await ipc.invoke("sql.execute", { db, query: "CREATE TABLE bench_inserts (a INTEGER, b TEXT, c REAL)", values: [] });
         const query = "INSERT INTO bench_inserts (a, b, c) VALUES (?, ?, ?)";
         const started = performance.now();
         for (let n = 0; n < count; n++) await ipc.invoke("sql.execute", { db, query, values: [n, "ligne " + n, n * 1.5] });
         done(count / ((performance.now() - started) / 1000));
       })().catch((e) => done("failed: " + (e?.message ?? e)));`,
      count);
    if (typeof perSecond !== "number") throw new Error(String(perSecond));
    return {
      bridgePerSecond: Math.round(perSecond),
      directAutocommitPerSecond: Math.round(direct.autocommitPerSecond),
      directTransactionPerSecond: Math.round(direct.transactionPerSecond),
      bridgeVsAutocommit: perSecond / direct.autocommitPerSecond,
      bridgeVsTransaction: perSecond / direct.transactionPerSecond,
      rows: count,
    };
  } finally {
    await app.close();
  }
}

const SYNCED_TABLES = ["companies", "users", "shops", "treasury_accounts", "taxes", "discounts", "discount_shops",
  "collections", "products", "product_shops", "product_collections", "product_variants", "customers", "orders",
  "order_products", "_sync_state", "_local_identity"];

// The same pulled pages applied in both ways through the real window bridge (bench/apply/),
// each into the fresh database of a fresh application.
async function applyModes(sim) {
  const bundle = bundleForWindow("applyModes.ts");
  const token = await (await sim.control("/__control/token", { email: "gerant@bench.demo" })).json();
  const config = { simUrl: sim.url, accessToken: token.access_token, companyId: "cmp_bench" };
  const results = {};
  // The statement-per-commit comparison takes minutes; BENCH_SKIP_PER_STATEMENT=1 leaves it out.
  const modes = process.env.BENCH_SKIP_PER_STATEMENT ? ["batch"] : ["batch", "perStatement"];
  // Each measure in a fresh window of its own, through a function the bundle installed.
  const inFreshWindow = async (fn, ...args) => {
    const app = await launchApp({ binary: APP });
    try {
      await waitForBoot(app.session);
      await app.session.setTimeouts({ script: 60 * 60_000 });
      const cpuBefore = threadCpu(appAndSimPids(app, sim));
      const result = await app.session.executeAsync(`${bundle}
        const done = arguments[arguments.length - 1];
        window[arguments[0]](...[...arguments].slice(1, -1)).then(done, (e) => done({ failed: String(e) }));`, fn, ...args);
      if (result.failed) throw new Error(`${fn}: ${result.failed}`);
      return { ...result, cpu: cpuBetween(cpuBefore, threadCpu(appAndSimPids(app, sim))) };
    } finally {
      await app.close();
    }
  };
  for (const mode of modes) {
    results[mode] = await inFreshWindow("__vorenaApplyPages", config, mode);
    console.error(`apply ${mode}: ${results[mode].ms} ms`);
  }
  results.pullOnly = await inFreshWindow("__vorenaPullOnly", config);
  results.profile = await inFreshWindow("__vorenaProfileApply", config);
  const { changes, pages, statements } = results.batch;
  return {
    changes, pages, statements, fetchMs: results.batch.fetchMs, batchMs: results.batch.ms,
    perStatementMs: results.perStatement?.ms ?? null, pullOnlyMs: results.pullOnly.ms, pullOnlyCpu: results.pullOnly.cpu,
    profile: results.profile,
  };
}

// The first media pass, started by the tick that ended at `upToDateAt`, until every current image
// has its row; then passes with nothing to download over the same large catalogue.
async function mediaPasses(session, upToDateAt) {
  await everyImageCached(session, 20);
  const firstPassMs = Math.round(performance.now() - upToDateAt);
  const [{ images, ready }] = (await session.invoke("sql.select", {
    db: "sqlite:vorena.db",
    query: "SELECT COUNT(*) AS images, SUM(status = 'ready') AS ready FROM media_cache",
    values: [],
  })).ok;
  console.error(`media: first pass ${firstPassMs} ms for ${images} images (${ready} ready)`);
  await session.setTimeouts({ script: 10 * 60_000 });
  const idle = await session.executeAsync(`${bundleForWindow("mediaPass.ts")}
    const [runs, done] = arguments;
    window.__vorenaMediaPasses(runs).then(done, (e) => done({ failed: String(e) }));`, 7);
  if (idle.failed) throw new Error(`media pass: ${idle.failed}`);
  return { images, ready, firstPassMs, idlePassMs: median(idle.ms), idlePassRunsMs: idle.ms };
}

async function initialSync() {
  const sim = await startSim(["--generate", SYNC_SIZES]);
  const browser = browserThatAnswers("approve", "gerant@bench.demo");
  const app = await launchApp({ binary: APP, env: browser.env, keepHome: true });
  try {
    const { session } = app;
    await waitForBoot(session);
    const label = `return document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? null`;
    // Resident memory of the application's processes (the driver's tree without the driver),
    // sampled through the sync at a pace that leaves the machine to the sync.
    const ownRss = (pid) => {
      try {
        return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0) / 1024;
      } catch {
        return 0;
      }
    };
    const appRss = () => processTreeRss(app.driver.pid).mib - ownRss(app.driver.pid);
    const beforeMib = appRss();
    let peakMib = beforeMib;
    const sampler = setInterval(() => { peakMib = Math.max(peakMib, appRss()); }, 250);
    const cpuBefore = threadCpu(appAndSimPids(app, sim));
    // BENCH_PERF=file samples every process through the first sync (`perf report -i file`).
    const perf = process.env.BENCH_PERF
      ? spawn("perf", ["record", "-a", "-F", "499", "-e", "cpu-clock", "-o", process.env.BENCH_PERF], { stdio: "ignore" })
      : null;
    if (perf) await sleep(300);
    const started = performance.now();
    await session.click('[data-testid="signin-button"]');
    let syncingAt = null;
    let text = null;
    // The first tick runs from the frame's first render to "À jour"; a failure ends the wait.
    for (;;) {
      text = await session.execute(label).catch(() => null);
      if ((text === "Synchronisation…" || text?.startsWith("Première synchronisation")) && syncingAt === null) {
        syncingAt = performance.now();
        console.error(`initial sync: syncing after ${Math.round(syncingAt - started)} ms`);
      }
      if (text && (text.startsWith("À jour") || text.startsWith("Erreur") || text === "Reconnexion requise")) break;
      if (performance.now() - started > 30 * 60_000) throw new Error("initial sync: no end within 30 minutes");
      await sleep(50);
    }
    const upToDateAt = performance.now();
    const cpu = cpuBetween(cpuBefore, threadCpu(appAndSimPids(app, sim)));
    if (perf) {
      perf.kill("SIGINT");
      await new Promise((resolve) => perf.once("exit", resolve));
    }
    clearInterval(sampler);
    console.error(`initial sync: "${text}" after ${Math.round(upToDateAt - started)} ms`);
    await sleep(2000);
    const afterMib = appRss();
    if (!text.startsWith("À jour")) throw new Error(`initial sync ended with "${text}"`);
    const counts = {};
    for (const table of SYNCED_TABLES) {
      const answer = await session.invoke("sql.select", { db: "sqlite:vorena.db", query: `SELECT COUNT(*) AS n FROM ${table}`, values: [] });
      counts[table] = answer.ok[0].n;
    }
    const media = await mediaPasses(session, upToDateAt);
    // The session lives in the keychain, shared by the next windows: they must start signed out.
    await session.invoke("auth_logout");
    const rows = Object.values(counts).reduce((a, b) => a + b, 0);
    const ms = upToDateAt - started;
    await app.close();
    const floor = JSON.parse(execFileSync(join(build, "bench", "sync-floor"), [join(app.dirs.config, "vorena.db")], { encoding: "utf8" }));
    const modes = await applyModes(sim);
    return {
      sizes: SYNC_SIZES,
      signInToUpToDateMs: Math.round(ms),
      syncingToUpToDateMs: syncingAt === null ? null : Math.round(upToDateAt - syncingAt),
      rows,
      rowsPerSecond: Math.round(rows / (ms / 1000)),
      counts,
      floorMs: Math.round(floor.ms),
      floorRows: floor.rows,
      ratioToFloor: ms / floor.ms,
      applyModes: modes,
      media,
      cpu,
      memory: { beforeSignInMib: Math.round(beforeMib), peakDuringSyncMib: Math.round(peakMib), afterSyncMib: Math.round(afterMib) },
    };
  } finally {
    await app.close().catch(() => {});
    await removeWhenQuiet(app.dirs.root);
    browser.cleanup();
    await sim.stop();
  }
}

// The point-of-sale screen over the large synced catalogue, measured inside the page from the
// event to the frame that shows its result: the first render of /pos, a search text to the grid
// answering it (the 80 ms typing pause included, and reported apart), and a scanned barcode
// (digits and Enter on the window, as a wedge scanner types) to its "ajouté au panier." message.
const POS_SEARCHES = ["riz", "savon", "café bio", "maxi", "n° 1999", "BEN-00123", "lessive familial", "2900001", "format 2", "zz-aucun"];
const POS_ROUNDS = Number(process.env.BENCH_POS_ROUNDS ?? 3);
const POS_SCANS = Number(process.env.BENCH_POS_SCANS ?? 40);

async function posScreen() {
  const { sim, browser, app } = await signedInLargeCompany();
  try {
    const { session } = app;
    await session.setTimeouts({ script: 10 * 60_000 });

    const firstRender = await session.executeAsync(`const done = arguments[0];
      const link = [...document.querySelectorAll("a, button")].find((e) => e.textContent.trim() === "Point de vente");
      const t0 = performance.now();
      link.click();
      const poll = () => document.querySelectorAll('[data-testid="pos-tile"]').length > 0
        ? requestAnimationFrame(() => done(performance.now() - t0))
        : requestAnimationFrame(poll);
      poll();`);

    const searchMs = await session.executeAsync(`const [texts, rounds, done] = arguments;
      const input = document.querySelector('[data-testid="pos-search"]');
      const grid = () => document.querySelector('[data-testid="pos-grid-scroll"]');
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const type = (text) => { setValue.call(input, text); input.dispatchEvent(new Event("input", { bubbles: true })); };
      const answered = (text) => new Promise((resolve) => {
        const poll = () => grid()?.dataset.search === text ? requestAnimationFrame(resolve) : requestAnimationFrame(poll);
        poll();
      });
      (async () => {
        const ms = [];
        for (let r = 0; r < rounds; r++) {
          for (const text of texts) {
            type("");
            await answered("");
            // A cashier starts typing on a settled screen, not mid-render of the previous result.
            await new Promise((r) => setTimeout(r, 400));
            const t0 = performance.now();
            type(text);
            await answered(text);
            ms.push(performance.now() - t0);
          }
        }
        return ms;
      })().then(done, (e) => done({ failed: String(e) }));`, POS_SEARCHES, POS_ROUNDS);
    if (searchMs.failed) throw new Error(`pos search: ${searchMs.failed}`);

    const { shopId, codes } = await scannableCodes(session, POS_SCANS);

    const scanMs = await session.executeAsync(`const [codes, done] = arguments;
      const text = () => document.querySelector('[data-testid="pos-message-text"]')?.textContent ?? "";
      const key = (k) => window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
      (async () => {
        const ms = [];
        for (const code of codes) {
          document.querySelector('button[aria-label="Fermer le message"]')?.click();
          document.activeElement?.blur();
          await new Promise((r) => requestAnimationFrame(r));
          for (const c of code) key(c);
          const t0 = performance.now();
          key("Enter");
          await new Promise((resolve) => {
            const poll = () => text().endsWith("ajouté au panier.") ? requestAnimationFrame(resolve) : requestAnimationFrame(poll);
            poll();
          });
          ms.push(performance.now() - t0);
        }
        return ms;
      })().then(done, (e) => done({ failed: String(e) }));`, codes);
    if (scanMs.failed) throw new Error(`pos scan: ${scanMs.failed}`);

    // The same reads alone, without the screen.
    const queries = await session.executeAsync(`${bundleForWindow("posQueries.ts")}
      const [shopId, texts, codes, rounds, done] = arguments;
      window.__vorenaPosQueries(shopId, texts, codes, rounds).then(done, (e) => done({ failed: String(e) }));`,
      shopId, POS_SEARCHES, codes, POS_ROUNDS);
    if (queries.failed) throw new Error(`pos queries: ${queries.failed}`);
    await session.invoke("auth_logout");

    const beyondPause = searchMs.map((ms) => ms - 80);
    return {
      sizes: SYNC_SIZES,
      firstRenderMs: Math.round(firstRender),
      search: { texts: POS_SEARCHES, rounds: POS_ROUNDS, p50: pct(searchMs, 50), p95: pct(searchMs, 95),
        beyondPauseP50: pct(beyondPause, 50), beyondPauseP95: pct(beyondPause, 95), ms: searchMs.map((x) => Math.round(x)) },
      scan: { codes: codes.length, p50: pct(scanMs, 50), p95: pct(scanMs, 95), ms: scanMs.map((x) => Math.round(x)) },
      queriesAlone: {
        searchP50: pct(queries.search, 50), searchP95: pct(queries.search, 95), lines: queries.lines.slice(0, POS_SEARCHES.length),
        barcodeP50: pct(queries.barcode, 50), barcodeP95: pct(queries.barcode, 95),
      },
    };
  } finally {
    await app.session.invoke("auth_logout").catch(() => {});
    await app.close().catch(() => {});
    browser.cleanup();
    await sim.stop();
  }
}

// Barcodes of the first shop that a scan adds at once (no dialog, stock to spare).
// Selling on the large company: sales of 5 scanned lines paid in two tenders, timed from the last
// "Terminer" to the "enregistrée hors ligne." message once the previous sale's sync has ended;
// then the order history's first load, and both reads alone.
const CHECKOUT_SALES = Number(process.env.BENCH_CHECKOUT_SALES ?? 20);
// What the journal records may add to a sale's transaction, at p95.
const JOURNAL_BUDGET_MS = 2;

async function checkout() {
  const { sim, browser, app } = await signedInLargeCompany();
  try {
    const { session } = app;
    await session.setTimeouts({ script: 10 * 60_000 });
    await session.executeAsync(`const done = arguments[0];
      [...document.querySelectorAll("a, button")].find((e) => e.textContent.trim() === "Point de vente").click();
      const poll = () => document.querySelectorAll('[data-testid="pos-tile"]').length > 0 ? done(true) : requestAnimationFrame(poll);
      poll();`);
    const { shopId, codes } = await scannableCodes(session, CHECKOUT_SALES * 5);
    const saleMs = await session.executeAsync(`const [codes, done] = arguments;
      const q = (s) => document.querySelector(s);
      const message = () => q('[data-testid="pos-message-text"]')?.textContent ?? "";
      const key = (k) => window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
      const until = (test) => new Promise((resolve) => { const poll = () => test() ? resolve() : requestAnimationFrame(poll); poll(); });
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      (async () => {
        const ms = [];
        for (let sale = 0; sale * 5 < codes.length; sale++) {
          for (const code of codes.slice(sale * 5, sale * 5 + 5)) {
            q('button[aria-label="Fermer le message"]')?.click();
            document.activeElement?.blur();
            await new Promise((r) => requestAnimationFrame(r));
            for (const c of code) key(c);
            key("Enter");
            await until(() => message().endsWith("ajouté au panier."));
          }
          q('[data-testid="pos-checkout"]').click();
          await until(() => q('[data-testid="pos-payment-amount"]'));
          const amount = q('[data-testid="pos-payment-amount"]');
          const total = Number(amount.value);
          setValue.call(amount, String(Math.floor(total / 2)));
          amount.dispatchEvent(new Event("input", { bubbles: true }));
          await until(() => q('[data-testid="pos-payment-split"]'));
          q('[data-testid="pos-payment-split"]').click();
          await until(() => q('[data-testid="pos-payment-main"]').textContent.includes("Ajouter un paiement"));
          q('[data-testid="pos-payment-main"]').click();
          await until(() => document.querySelectorAll('[data-testid="pos-payment-tender"]').length === 1
            && q('[data-testid="pos-payment-main"]').textContent.includes("Terminer"));
          // The previous sale's sync (push, pull, reloads) has ended, as between two customers.
          await until(() => (q('[data-testid="sync-status-label"]')?.textContent ?? "").startsWith("À jour"));
          await new Promise((r) => setTimeout(r, 300));
          const t0 = performance.now();
          q('[data-testid="pos-payment-main"]').click();
          await until(() => !q('[data-testid="pos-payment-dialog"]') && message().endsWith("enregistrée hors ligne."));
          ms.push(performance.now() - t0);
        }
        return ms;
      })().then(done, (e) => done({ failed: String(e) }));`, codes);
    if (saleMs.failed) throw new Error(`checkout: ${saleMs.failed}`);

    const historyMs = await session.executeAsync(`const done = arguments[0];
      const settled = () => (document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? "").startsWith("À jour");
      const measure = () => {
        const t0 = performance.now();
        document.querySelector('[data-testid="pos-history-button"]').click();
        const poll = () => document.querySelectorAll('[data-testid="pos-history-order"]').length > 0
          ? requestAnimationFrame(() => done(performance.now() - t0))
          : requestAnimationFrame(poll);
        poll();
      };
      const wait = () => settled() ? setTimeout(measure, 300) : requestAnimationFrame(wait);
      wait();`);
    const [{ orders }] = (await session.invoke("sql.select", { db: "sqlite:vorena.db",
      query: "SELECT COUNT(*) AS orders FROM orders", values: [] })).ok;
    const [{ company }] = (await session.invoke("sql.select", { db: "sqlite:vorena.db",
      query: "SELECT company_id AS company FROM shops WHERE id = ?", values: [shopId] })).ok;
    const { codes: more } = await scannableCodes(session, CHECKOUT_SALES * 5 + 50);
    const alone = await session.executeAsync(`${bundleForWindow("checkoutStore.ts")}
      const [companyId, shopId, codes, done] = arguments;
      window.__vorenaStoreSales(companyId, shopId, codes).then(done, (e) => done({ failed: String(e) }));`,
      company, shopId, more.slice(50));
    if (alone.failed) throw new Error(`checkout alone: ${alone.failed}`);
    await session.invoke("auth_logout");
    return {
      sizes: SYNC_SIZES,
      sale: { sales: saleMs.length, lines: 5, tenders: 2, p50: pct(saleMs, 50), p95: pct(saleMs, 95), ms: saleMs.map((x) => Math.round(x)) },
      history: { orders, firstLoadMs: Math.round(historyMs), queryAloneP50: pct(alone.history, 50) },
      storingAlone: { sales: alone.ms.length, p50: pct(alone.ms, 50), p95: pct(alone.ms, 95) },
      journal: {
        sales: alone.journal.with.length,
        with: { p50: pct(alone.journal.with, 50), p95: pct(alone.journal.with, 95) },
        without: { p50: pct(alone.journal.without, 50), p95: pct(alone.journal.without, 95) },
      },
    };
  } finally {
    await app.session.invoke("auth_logout").catch(() => {});
    await app.close().catch(() => {});
    browser.cleanup();
    await sim.stop();
  }
}

// Receipts: encoding in the window, and one 4 KB receipt through the bridge to a capture printer,
// directly over TCP and through a private CUPS queue (command time in the page; for the queue
// also until the printer has the whole job, which CUPS delivers after "lp" has returned).
async function printing() {
  const printer = await startCapturePrinter();
  const cups = await startPrivateCups("Bench", printer.port);
  const app = await launchApp({ binary: APP, env: cups.env });
  try {
    await waitForBoot(app.session);
    await app.session.setTimeouts({ script: 10 * 60_000 });
    const jobs = [];
    const collect = (async () => {
      for (let i = 0; i < 30; i++) jobs.push({ at: performance.now(), bytes: (await printer.nextJob(120000)).length });
    })();
    const t0 = performance.now();
    const result = await app.session.executeAsync(`${bundleForWindow("receiptPrint.ts")}
      const done = arguments[arguments.length - 1];
      window.__vorenaReceiptBench(arguments[0], arguments[1]).then(done, (e) => done({ failed: String(e) }));`, printer.port, "Bench");
    if (result.failed) throw new Error(`printing: ${result.failed}`);
    await collect;
    if (jobs.some((j) => j.bytes !== result.bytes4k)) throw new Error("printing: a job reached the printer incomplete");
    const perReceipt = result.encodeMs.map((batch) => batch / 100);
    return {
      // The page clock is coarse: each sample is a batch of 100 receipts.
      encode: { receipts: result.encodeMs.length * 100, lines: 20, bytes: result.bytes20,
        p50: pct(perReceipt, 50), p95: pct(perReceipt, 95) },
      bytes: result.bytes4k,
      tcp: { sends: result.tcpMs.length, p50: pct(result.tcpMs, 50), p95: pct(result.tcpMs, 95) },
      queue: { sends: result.queueMs.length, p50: pct(result.queueMs, 50), p95: pct(result.queueMs, 95),
        allDeliveredMs: Math.round(jobs[jobs.length - 1].at - t0) },
    };
  } finally {
    await app.close().catch(() => {});
    await cups.stop();
    await printer.close();
  }
}

// The day report over a day of 2 000 sales (BENCH_REPORT_SALES) on the small seeded company: the header button to the
// frame showing the figures, dialog closed between rounds; then the figures read alone.
const REPORT_SALES = Number(process.env.BENCH_REPORT_SALES ?? 2000);
const REPORT_ROUNDS = Number(process.env.BENCH_REPORT_ROUNDS ?? 20);
const REPORT_BUDGET_MS = 100;

async function dayReport() {
  const sim = await startSim();
  const browser = browserThatAnswers("approve", "gerant@akwa.demo");
  const app = await launchApp({ binary: APP, env: browser.env });
  try {
    const { session } = app;
    await waitForBoot(session);
    await session.click('[data-testid="signin-button"]');
    await session.waitFor(`return (document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? "").startsWith("À jour") ? true : null`,
      { timeoutMs: 120_000, intervalMs: 100 });
    await session.setTimeouts({ script: 10 * 60_000 });
    await session.executeAsync(`const done = arguments[0];
      [...document.querySelectorAll("a, button")].find((e) => e.textContent.trim() === "Point de vente").click();
      const poll = () => document.querySelectorAll('[data-testid="pos-tile"]').length > 0 ? done(true) : requestAnimationFrame(poll);
      poll();`);
    const [{ id: shopId, company }] = (await session.invoke("sql.select", { db: "sqlite:vorena.db",
      query: "SELECT id, company_id AS company FROM shops WHERE _deleted = 0 ORDER BY name LIMIT 1", values: [] })).ok;
    const bundle = bundleForWindow("dayReport.ts");
    const stored = await session.executeAsync(`${bundle}
      const [companyId, shopId, sales, done] = arguments;
      window.__vorenaReportDay(companyId, shopId, sales).then(done, (e) => done({ failed: String(e) }));`, company, shopId, REPORT_SALES);
    if (stored.failed) throw new Error(`report: ${stored.failed}`);

    const shownMs = await session.executeAsync(`const [rounds, sales, done] = arguments;
      const q = (s) => document.querySelector(s);
      const salesShown = () => q('[data-testid="pos-report-value"]')?.textContent ?? "";
      const until = (test) => new Promise((resolve, fail) => {
        const end = performance.now() + 20000;
        const poll = () => test() ? resolve()
          : performance.now() > end ? fail(new Error("screen: " + (q('[data-testid="pos-report-dialog"]')?.textContent ?? "no dialog").slice(0, 300)))
          : requestAnimationFrame(poll);
        poll();
      });
      (async () => {
        const ms = [];
        for (let r = 0; r < rounds; r++) {
          await new Promise((r) => setTimeout(r, 300));
          const t0 = performance.now();
          q('[data-testid="pos-report-button"]').click();
          await until(() => salesShown().replace(/\\D/g, "") === String(sales));
          await new Promise((r) => requestAnimationFrame(r));
          ms.push(performance.now() - t0);
          if (r === 0) ms.shown = salesShown();
          q('[data-testid="pos-report-dialog"] button[aria-label="Fermer"]').click();
          await until(() => !q('[data-testid="pos-report-dialog"]'));
        }
        return { ms, shown: ms.shown };
      })().then(done, (e) => done({ failed: String(e) }));`, REPORT_ROUNDS, REPORT_SALES);
    if (shownMs.failed) throw new Error(`report screen: ${shownMs.failed}`);
    const alone = await session.executeAsync(`${bundle}
      const [companyId, rounds, done] = arguments;
      window.__vorenaReportReads(companyId, rounds).then(done, (e) => done({ failed: String(e) }));`, company, REPORT_ROUNDS);
    if (alone.failed) throw new Error(`report reads: ${alone.failed}`);
    if (alone.salesCount < REPORT_SALES) throw new Error(`report: ${alone.salesCount} sales read, ${REPORT_SALES} stored`);
    await session.invoke("auth_logout");
    return {
      sales: alone.salesCount,
      salesShown: shownMs.shown,
      shown: { rounds: shownMs.ms.length, p50: pct(shownMs.ms, 50), p95: pct(shownMs.ms, 95), ms: shownMs.ms.map((x) => Math.round(x)) },
      readAlone: { p50: pct(alone.ms, 50), p95: pct(alone.ms, 95) },
    };
  } finally {
    await app.session.invoke("auth_logout").catch(() => {});
    await app.close().catch(() => {});
    browser.cleanup();
    await sim.stop();
  }
}

// `node bench/run.mjs build cold` runs one benchmark only (cold, roundtrip, memory, sql, sync, pos, checkout, printing, report, load).
const only = process.argv[3];
const wanted = (name) => !only || only === name;
const results = {
  date: new Date().toISOString(),
  coldStart: wanted("cold") ? await coldStart() : null,
  roundTrip: wanted("roundtrip") ? await roundTrip() : null,
  idleMemory: wanted("memory") ? await idleMemory() : null,
  sqlInserts: wanted("sql") ? await sqlInserts() : null,
  initialSync: wanted("sync") ? await initialSync() : null,
  posScreen: wanted("pos") ? await posScreen() : null,
  checkout: wanted("checkout") ? await checkout() : null,
  printing: wanted("printing") ? await printing() : null,
  report: wanted("report") ? await dayReport() : null,
  tillLoad: wanted("load") ? await tillUnderLoad() : null,
};
mkdirSync(new URL("./results", import.meta.url).pathname, { recursive: true });
writeFileSync(new URL("./results/latest.json", import.meta.url), JSON.stringify(results, null, 2));

const c = results.coldStart, r = results.roundTrip, m = results.idleMemory, q = results.sqlInserts, y = results.initialSync;
if (c) console.log(`cold start   app ${c.appMs.toFixed(0)} ms, bare ${c.bareMs.toFixed(0)} ms, ratio ${c.ratio.toFixed(2)} (budget 1.25, median of ${c.runs})`);
if (r) console.log(`round trip   app p50 ${r.app.p50} µs p99 ${r.app.p99} µs, bare p50 ${r.bare.p50} µs p99 ${r.bare.p99} µs, ratio p50 ${r.ratioP50.toFixed(2)} p99 ${r.ratioP99.toFixed(2)} (budget 1.5)`);
if (m) console.log(`idle memory  app ${m.app.mib} MiB (${m.app.processes.join(", ")}), bare ${m.bare.mib} MiB`);
if (q) console.log(`sql inserts  bridge ${q.bridgePerSecond}/s, C++ autocommit ${q.directAutocommitPerSecond}/s, C++ one transaction ${q.directTransactionPerSecond}/s (bridge = ${q.bridgeVsAutocommit.toFixed(2)} × autocommit, ${q.bridgeVsTransaction.toFixed(3)} × transaction)`);
if (y) {
  console.log(`initial sync ${y.sizes}: sign-in to "À jour" ${y.signInToUpToDateMs} ms (tick ${y.syncingToUpToDateMs} ms), ${y.rows} rows, ${y.rowsPerSecond} rows/s`);
  console.log(`             floor (same rows, one transaction) ${y.floorMs} ms → ratio ${y.ratioToFloor.toFixed(1)} (budget 10)`);
  console.log(`             CPU from sign-in to "À jour", by process / thread (ms): ${y.cpu.slice(0, 12).map((r) => `${r.thread} ${r.ms}`).join("; ")}`);
  const m = y.memory;
  console.log(`             memory of the app's processes: ${m.beforeSignInMib} MiB idle at the sign-in screen, peak ${m.peakDuringSyncMib} MiB during the first sync (${(m.peakDuringSyncMib / m.beforeSignInMib).toFixed(2)} ×, target 1.5), ${m.afterSyncMib} MiB after it`);
  const a = y.applyModes;
  console.log(`             the engine's pull alone in a window showing nothing else ${a.pullOnlyMs} ms → ratio ${(a.pullOnlyMs / y.floorMs).toFixed(1)}`);
  console.log(`             its CPU by process / thread (ms): ${a.pullOnlyCpu.slice(0, 10).map((r) => `${r.thread} ${r.ms}`).join("; ")}`);
  const md = y.media;
  console.log(`             media: first pass ${md.firstPassMs} ms after "À jour" for ${md.images} images (${md.ready} ready); a pass with nothing to fetch ${md.idlePassMs} ms (median of ${md.idlePassRunsMs.length})`);
  const perStatement = a.perStatementMs === null ? "" : `, statement per commit ${a.perStatementMs} ms (${(a.perStatementMs / a.batchMs).toFixed(1)} ×)`;
  console.log(`             fetching the ${a.pages} pages alone ${a.fetchMs} ms; apply through the window, ${a.changes} changes: page per transaction ${a.batchMs} ms${perStatement}`);
  const p = a.profile;
  console.log(`             where the writing goes: building the statements ${p.buildMs} ms, their JSON text (${p.jsonMiB} MiB) ${p.jsonMs} ms, the batches through the bridge ${p.batchMs} ms (SQLite alone: the floor)`);
}
const ps = results.posScreen;
if (ps) {
  console.log(`pos screen   ${ps.sizes}: first render of /pos ${ps.firstRenderMs} ms`);
  console.log(`             search to grid p50 ${ps.search.p50} ms p95 ${ps.search.p95} ms, beyond the 80 ms pause p50 ${ps.search.beyondPauseP50} ms p95 ${ps.search.beyondPauseP95} ms (target p95 50)`);
  console.log(`             scanned barcode to cart p50 ${ps.scan.p50} ms p95 ${ps.scan.p95} ms over ${ps.scan.codes} codes (target 30)`);
  const qa = ps.queriesAlone;
  console.log(`             the reads alone through the bridge: search p50 ${qa.searchP50} ms p95 ${qa.searchP95} ms (lines ${qa.lines.join(", ")}), barcode p50 ${qa.barcodeP50} ms p95 ${qa.barcodeP95} ms`);
}
const co = results.checkout;
if (co) {
  console.log(`checkout     ${co.sizes}: "Terminer" to "enregistrée hors ligne." p50 ${co.sale.p50} ms p95 ${co.sale.p95} ms over ${co.sale.sales} sales of ${co.sale.lines} lines and ${co.sale.tenders} tenders (target p95 30 for storing)`);
  console.log(`             storing alone (counter, then the sale's transaction) p50 ${co.storingAlone.p50} ms p95 ${co.storingAlone.p95} ms over ${co.storingAlone.sales} sales`);
  const j = co.journal;
  console.log(`             the sale's transaction with its journal records p50 ${j.with.p50} ms p95 ${j.with.p95} ms, without p50 ${j.without.p50} ms p95 ${j.without.p95} ms over ${j.sales} sales each (target p95 within ${JOURNAL_BUDGET_MS} ms)`);
  console.log(`             order history first load with ${co.history.orders} orders: ${co.history.firstLoadMs} ms (target 100), its query alone p50 ${co.history.queryAloneP50} ms`);
}
const pr = results.printing;
if (pr) {
  console.log(`printing     encoding a receipt of ${pr.encode.lines} lines (${pr.encode.bytes} bytes) ${pr.encode.p50} ms each (p50 of batches of 100; p95 ${pr.encode.p95} ms) over ${pr.encode.receipts} receipts (target 5)`);
  console.log(`             one ${pr.bytes}-byte receipt through the bridge: TCP p50 ${pr.tcp.p50} ms p95 ${pr.tcp.p95} ms (target 100), CUPS queue ("lp" returned) p50 ${pr.queue.p50} ms p95 ${pr.queue.p95} ms over ${pr.tcp.sends} each`);
}
const rp = results.report;
if (rp) {
  console.log(`report       a day of ${rp.sales} sales (shown: ${rp.salesShown}): button to figures on screen p50 ${rp.shown.p50} ms p95 ${rp.shown.p95} ms over ${rp.shown.rounds} openings (budget p95 ${REPORT_BUDGET_MS})`);
  console.log(`             the figures read alone through the bridge p50 ${rp.readAlone.p50} ms p95 ${rp.readAlone.p95} ms`);
}
if (results.tillLoad) printTillUnderLoad(results.tillLoad);
const over = (y && y.ratioToFloor > 10)
  || (co && co.journal.with.p95 - co.journal.without.p95 > JOURNAL_BUDGET_MS) || (c && c.ratio > 1.25) || (r && (r.ratioP50 > 1.5 || r.ratioP99 > 1.5))
  || (rp && rp.shown.p95 > REPORT_BUDGET_MS) || (results.tillLoad && results.tillLoad.misses.length > 0);
if (over) console.log("OVER BUDGET");
process.exit(over ? 1 : 0);
