// The till under load (`node bench/run.mjs build load`): on the large generated company, the five
// interactions a cashier feels — search, scan, "Terminer", the order history, opening /pos —
// each from its event to the frame that shows its answer (p50/p95):
//   idle        nothing else running;
//   tick        while a regular tick applies a pull of about 5 000 changes (the simulator rewrites
//               2 000 products and 3 000 customers before each tick);
//   first pull  while the company's first pull runs again (its cursors forgotten, the catalogue
//               kept so that there is something to sell);
// on two cores, then again with every process of the application and the simulator on one core.
// The paint floor of each interaction is the same change of the screen (its HTML and CSS captured
// before and after) made in the bare WebKitGTK window, which has no JavaScript, bridge or
// database to run: what WebKit on this machine cannot beat.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { launchApp } from "../../tests/e2e/lib/webdriver.mjs";
import { BARE, bundleForWindow, pct, processTree, scannableCodes, signedInLargeCompany, sleep } from "../lib.mjs";

const SAMPLES = Number(process.env.BENCH_LOAD_SAMPLES ?? 12);
const FLOOR_ROUNDS = Number(process.env.BENCH_FLOOR_ROUNDS ?? 25);
const SEARCH_PAUSE_MS = 80; // the catalogue's typing pause, which is not the screen's work
const SEARCHES = ["riz", "savon", "café bio", "maxi", "n° 1999", "BEN-00123", "lessive familial", "2900001", "format 2", "sucre"];
// BENCH_LOAD_CORES=2 and BENCH_LOAD_CONDITIONS=idle narrow a run while looking for a cause.
const CORES = (process.env.BENCH_LOAD_CORES ?? "2,1").split(",");
const CONDITIONS = (process.env.BENCH_LOAD_CONDITIONS ?? "idle,tick,firstPull").split(",");
const CHURN = [["products", 2000], ["customers", 3000]];

export const TARGETS = { idleOverFloor: 1.5, searchDatabaseMs: 20, tickOverIdle: 1.5, firstPullScanOverIdle: 3, firstPullHeldMs: 200 };

const INTERACTIONS = ["search", "scan", "finish", "history", "openPos"];
const LABELS = {
  search: "search → grid (beyond the pause)",
  scan: "scanned code → line",
  finish: '"Terminer" → confirmation',
  history: "history → first row",
  openPos: "/pos → tiles",
};

const LABEL = `(document.querySelector('[data-testid="sync-status-label"]')?.textContent ?? "")`;
const whenLabel = (test) => `const t = ${LABEL}; return (${test}) ? true : null;`;

export async function tillUnderLoad() {
  const { sim, browser, app } = await signedInLargeCompany();
  const bare = await launchApp({ binary: BARE });
  const { session } = app;
  try {
    await session.setTimeouts({ script: 10 * 60_000 });
    await bare.session.setTimeouts({ script: 10 * 60_000 });
    await session.executeAsync(`${bundleForWindow("load/tillDriver.ts")}\narguments[0](true);`);
    const till = (method, ...args) => session.executeAsync(
      `const [method, args, done] = [arguments[0], arguments[1], arguments[2]];
       Promise.resolve(window.__vorenaTill[method](...args)).then((v) => done({ v: v ?? null }), (e) => done({ failed: String(e?.message ?? e) }));`,
      method, args).then((r) => {
      if (r.failed) throw new Error(`${method}: ${r.failed}`);
      return r.v;
    });
    const [{ company }] = (await session.invoke("sql.select", { db: "sqlite:vorena.db",
      query: "SELECT company_id AS company FROM shops WHERE _deleted = 0 LIMIT 1", values: [] })).ok;
    const { shopId, codes } = await scannableCodes(session, 2000);
    let nextCode = 0;
    const code = () => codes[nextCode++ % codes.length];
    await till("goToPos");
    await till("watchMainThread");

    // Brings the engine into the state a sample needs; resolves once it is there. A first pull
    // runs under the ordinary "Synchronisation…" label (the till has synced before), so which load
    // the running tick carries is remembered here.
    let carrying = null;
    const syncing = (text) => text.startsWith("Synchronisation") || text.startsWith("Première synchronisation");
    async function loadFor(condition) {
      const text = await session.execute(`return ${LABEL}`);
      if (!syncing(text)) carrying = null;
      else if (carrying === condition) return;
      await session.waitFor(whenLabel(`t.startsWith("À jour")`), { timeoutMs: 10 * 60_000, intervalMs: 20 });
      carrying = null;
      if (condition === "idle") return;
      if (condition === "tick") {
        for (const [entity, count] of CHURN) await sim.control("/__control/churn", { company_id: company, entity, count });
      } else {
        await session.invoke("sql.execute", { db: "sqlite:vorena.db", query: "DELETE FROM _sync_state WHERE company_id = ?", values: [company] });
      }
      await session.execute(`document.querySelector('[data-testid="sync-now"]').click(); return true;`);
      await session.waitFor(whenLabel(`!t.startsWith("À jour")`), { timeoutMs: 60_000, intervalMs: 5 });
      carrying = condition;
    }

    // One sample of an interaction: its set-up, the load, then the timed part.
    async function sample(kind, condition) {
      switch (kind) {
        case "search": {
          await till("clearSearch");
          await loadFor(condition);
          return (await till("search", SEARCHES[Math.floor(Math.random() * SEARCHES.length)])) - SEARCH_PAUSE_MS;
        }
        case "scan":
          await loadFor(condition);
          return till("scan", code());
        case "finish":
          await till("readyToFinish", [code(), code(), code()]);
          await loadFor(condition);
          return till("finishSale");
        case "history": {
          await loadFor(condition);
          const ms = await till("openHistory");
          await till("closeDialog");
          return ms;
        }
        case "openPos":
          await till("leavePos");
          await loadFor(condition);
          return till("goToPos");
      }
      throw new Error(kind);
    }

    async function round(condition, kinds) {
      await loadFor(condition);
      await till("watchMainThread");
      const out = { held: null };
      for (const kind of kinds) {
        const ms = [], dom = [];
        for (let i = 0; i < SAMPLES; i++) {
          ms.push(await sample(kind, condition));
          dom.push(await till("domMs") - (kind === "search" ? SEARCH_PAUSE_MS : 0));
        }
        out[kind] = { p50: pct(ms, 50), p95: pct(ms, 95), domP50: pct(dom, 50), ms: ms.map(Math.round) };
        console.error(`load ${condition} ${kind}: p50 ${out[kind].p50} ms p95 ${out[kind].p95} ms, DOM answered at p50 ${out[kind].domP50} ms`);
      }
      out.held = await till("mainThreadHeld");
      if (condition !== "idle") await loadFor("idle");
      return out;
    }

    // Each interaction's screen before and after, for the floor.
    async function captures() {
      const shots = {};
      const both = async (kind, setUp, act) => {
        await setUp();
        const before = await till("capture");
        await act();
        shots[kind] = { before, after: await till("capture") };
      };
      await both("search", () => till("clearSearch"), () => till("search", "savon"));
      await till("clearSearch");
      await both("scan", async () => {}, () => till("scan", code()));
      await both("finish", () => till("readyToFinish", [code(), code(), code()]), () => till("finishSale"));
      await both("history", async () => {}, () => till("openHistory"));
      await till("closeDialog");
      await both("openPos", () => till("leavePos"), () => till("goToPos"));
      for (const shot of Object.values(shots)) for (const side of ["before", "after"]) shot[side].html = inlineImages(shot[side].html);
      return shots;
    }

    const shots = await captures();
    const databaseSearch = await searchAlone(session, shopId);
    const results = { samples: SAMPLES, databaseSearch, cores: {} };
    for (const cores of CORES) {
      if (cores === "1") {
        pinToCoreZero([...processTree(app.driver.pid)].filter((pid) => pid !== app.driver.pid).concat(sim.pid));
        pinToCoreZero([...processTree(bare.driver.pid)].filter((pid) => pid !== bare.driver.pid));
      }
      const floors = {};
      for (const kind of INTERACTIONS) floors[kind] = await floor(bare.session, shots[kind]);
      const idle = await round("idle", INTERACTIONS);
      const tick = CONDITIONS.includes("tick") ? await round("tick", INTERACTIONS) : null;
      const firstPull = CONDITIONS.includes("firstPull") ? await round("firstPull", ["scan", "search"]) : null;
      results.cores[cores] = { floors, idle, tick, firstPull };
    }
    await session.invoke("auth_logout");
    results.misses = misses(results);
    return results;
  } finally {
    await session.invoke("auth_logout").catch(() => {});
    await app.close().catch(() => {});
    await bare.close().catch(() => {});
    browser.cleanup();
    await sim.stop();
  }
}

// The catalogue's search read alone through the bridge, every search text twice.
async function searchAlone(session, shopId) {
  const r = await session.executeAsync(`${bundleForWindow("posQueries.ts")}
    const [shopId, texts, done] = arguments;
    window.__vorenaPosQueries(shopId, texts, [], 2).then(done, (e) => done({ failed: String(e) }));`, shopId, SEARCHES);
  if (r.failed) throw new Error(`search alone: ${r.failed}`);
  return { p50: pct(r.search, 50), p95: pct(r.search, 95) };
}

function pinToCoreZero(pids) {
  for (const pid of pids) {
    try {
      execFileSync("taskset", ["-a", "-c", "-p", "0", String(pid)], { stdio: "ignore" });
    } catch { /* ended meanwhile */ }
  }
}

// The media cache's files become data: addresses, so that the bare window shows the same images.
function inlineImages(html) {
  return html.replace(/asset:\/\/localhost\/[0-9a-f]+\/([^"')\s]+)/g, (whole, encoded) => {
    try {
      const bytes = readFileSync(decodeURIComponent(encoded));
      const type = bytes[0] === 0x89 ? "image/png" : bytes[0] === 0xff ? "image/jpeg" : "image/webp";
      return `data:${type};base64,${bytes.toString("base64")}`;
    } catch {
      return whole;
    }
  });
}

// The floor of one change of screen in the bare window: the before-state is patched into the
// after-state with the fewest DOM changes (attributes set, differing subtrees replaced, what is
// equal left alone, as a perfect virtual DOM would), timed to the frame after the one that shows it.
const FLOOR_SCRIPT = `const [shot, rounds, done] = arguments;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const parse = (html) => { const t = document.createElement("template"); t.innerHTML = html; return t.content; };
  let style = document.getElementById("floor-style");
  if (!style) { style = document.createElement("style"); style.id = "floor-style"; document.head.append(style); }
  style.textContent = shot.before.css;
  document.documentElement.className = shot.before.htmlClass;
  document.documentElement.lang = shot.before.lang;
  const before = parse(shot.before.html), after = parse(shot.after.html);
  const patches = [];
  const diff = (b, a, path) => {
    if (b.isEqualNode(a)) return;
    const sameShape = b.nodeType === a.nodeType && b.nodeName === a.nodeName && b.childNodes.length === a.childNodes.length;
    if (!sameShape || b.nodeType !== 1 && b.nodeType !== 11) { patches.push({ path, node: a }); return; }
    if (b.nodeType === 1) {
      const attrs = (n) => [...n.attributes].map((x) => x.name + "=" + x.value).join("\\n");
      if (attrs(b) !== attrs(a)) patches.push({ path, attributes: [...a.attributes].map((x) => [x.name, x.value]) });
    }
    b.childNodes.forEach((child, i) => diff(child, a.childNodes[i], [...path, i]));
  };
  diff(before, after, []);
  const at = (root, path) => path.reduce((node, i) => node.childNodes[i], root);
  // The application shows images from its cache, already decoded: so do these, held for the run.
  const sources = [...new Set([...before.querySelectorAll("img"), ...after.querySelectorAll("img")].map((i) => i.getAttribute("src")).filter(Boolean))];
  window.__floorImages = sources.map((src) => { const i = new Image(); i.src = src; return i; });
  (async () => {
    await Promise.all(window.__floorImages.map((i) => i.decode().catch(() => {})));
    const ms = [];
    for (let r = -2; r < rounds; r++) {
      document.body.replaceChildren(before.cloneNode(true));
      await Promise.all([...document.images].map((i) => i.decode().catch(() => {})));
      await frame(); await frame();
      await new Promise((r) => setTimeout(r, 100));
      const work = patches.map((p) => ({ target: at(document.body, p.path), node: p.node && p.node.cloneNode(true), attributes: p.attributes }));
      const t0 = performance.now();
      for (const w of work) {
        if (w.node) {
          if (w.target === document.body) document.body.replaceChildren(w.node); else w.target.replaceWith(w.node);
          continue;
        }
        for (const name of w.target.getAttributeNames()) if (!w.attributes.some(([n]) => n === name)) w.target.removeAttribute(name);
        for (const [name, value] of w.attributes) w.target.setAttribute(name, value);
      }
      await frame(); await frame();
      if (r >= 0) ms.push(performance.now() - t0);
    }
    return { ms, depth: patches.length };
  })().then(done, (e) => done({ failed: String(e) }));`;

async function floor(session, shot) {
  const r = await session.executeAsync(FLOOR_SCRIPT, shot, FLOOR_ROUNDS);
  if (r.failed) throw new Error(`floor: ${r.failed}`);
  return { p50: pct(r.ms, 50), p95: pct(r.ms, 95), patches: r.depth };
}

function misses({ databaseSearch, cores }) {
  const out = [];
  if (databaseSearch.p95 > TARGETS.searchDatabaseMs) out.push(`search database work p95 ${databaseSearch.p95} ms > ${TARGETS.searchDatabaseMs} ms`);
  for (const [n, { floors, idle, tick, firstPull }] of Object.entries(cores)) {
    for (const kind of INTERACTIONS) {
      const overFloor = idle[kind].p95 / floors[kind].p95;
      if (overFloor > TARGETS.idleOverFloor) out.push(`${n} core(s) idle ${kind}: ${overFloor.toFixed(2)} × floor`);
      const overIdle = tick ? tick[kind].p95 / idle[kind].p95 : 0;
      if (overIdle > TARGETS.tickOverIdle) out.push(`${n} core(s) tick ${kind}: ${overIdle.toFixed(2)} × idle`);
    }
    if (!firstPull) continue;
    const scan = firstPull.scan.p95 / idle.scan.p95;
    if (scan > TARGETS.firstPullScanOverIdle) out.push(`${n} core(s) first pull scan: ${scan.toFixed(2)} × idle`);
    if (firstPull.held.over200 > 0) out.push(`${n} core(s) first pull: ${firstPull.held.over200} long task(s) over ${TARGETS.firstPullHeldMs} ms (longest ${firstPull.held.maxMs} ms)`);
  }
  return out;
}

export function printTillUnderLoad(t) {
  const cell = (x) => (x ? `${x.p50}/${x.p95}` : "—").padStart(11);
  const ratio = (a, b) => (a && b ? `${(a.p95 / b.p95).toFixed(2)}×` : "").padStart(7);
  console.log(`till load    the large company, p50/p95 ms, ${t.samples} samples each; ratios of p95 (targets: idle ≤ ${TARGETS.idleOverFloor}× floor, tick ≤ ${TARGETS.tickOverIdle}× idle, first pull scan ≤ ${TARGETS.firstPullScanOverIdle}× idle and nothing held over ${TARGETS.firstPullHeldMs} ms)`);
  console.log(`             the search's database work alone p50 ${t.databaseSearch.p50} ms p95 ${t.databaseSearch.p95} ms (target p95 ${TARGETS.searchDatabaseMs})`);
  for (const [n, c] of Object.entries(t.cores)) {
    console.log(`  ${n} core(s)  ${"interaction".padEnd(34)}${"floor".padStart(11)}${"idle".padStart(11)}${"/floor".padStart(7)}${"tick".padStart(11)}${"/idle".padStart(7)}${"1st pull".padStart(11)}${"/idle".padStart(7)}`);
    for (const kind of INTERACTIONS) {
      console.log(`             ${LABELS[kind].padEnd(34)}${cell(c.floors[kind])}${cell(c.idle[kind])}${ratio(c.idle[kind], c.floors[kind])}${cell(c.tick?.[kind])}${ratio(c.tick?.[kind], c.idle[kind])}${cell(c.firstPull?.[kind])}${ratio(c.firstPull?.[kind], c.idle[kind])}   (DOM answered at p50 ${c.idle[kind].domP50} ms idle)`);
    }
    const held = (h) => `${h.count} over 50 ms (${h.over200} over 200 ms, longest ${h.maxMs} ms) in ${(h.watchedMs / 1000).toFixed(0)} s`;
    console.log(`             main thread held (${c.idle.held.source}): idle ${held(c.idle.held)}${c.tick ? `; tick ${held(c.tick.held)}` : ""}${c.firstPull ? `; first pull ${held(c.firstPull.held)}` : ""}`);
  }
  for (const miss of t.misses) console.log(`             MISSED ${miss}`);
}
