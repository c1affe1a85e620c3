// Plays a soak day: one simulator, several tills (each a host router and a till process on
// folders of its own), the faults and kills of the seeded plan, then the drain and the checks.
import { spawn, type ChildProcess, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync, createWriteStream } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { newDeviceCode } from "../pos/ids";
import { chainFault, journalRows } from "../pos/journal/test-support";
import { setTransport, openDatabase, storageNotices, type Database, type StorageNotice } from "../bridge";
import { bridgeHome, holdWriteLock, type BridgeHome, type BridgeServer, type CrashPoint } from "../test/bridgeHome";
import { DEMO_COMPANY_ID, startSim, SYNC_APPLY_PATH, type SimControl } from "../test/sim";
import { checkRefusals, runChecks, type CheckResult, type Refusals, type PlatformEvidence, type RecordedSale, type TillEvidence } from "./checks";
import { readJournal, summarize } from "./journal";
import { planDay, type DaySize, type FaultKind, type KillKind, type PlannedFault, type PlannedKill } from "./plan";
import type { ConductorMessage, TillConfig, TillMessage } from "./protocol";
import { seededRandom } from "./random";
import { percentile, type SoakReport } from "./report";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const SYNC_PATH = "/oauth/connect/sync";
const SHOPS = ["shop_akwa", "shop_akwa", "shop_bonapriso"];
/** So that no sale of the day runs a variant out: a clamped stock would hide a miscount. */
const DAY_STOCK = 1_000_000;
const SYNC_INTERVAL_MS = 300;
const SYNC_TIMEOUT_MS = 2_000;
/** At most; released as soon as a sale has been refused. */
const LOCK_HOLD_MS = 30_000;
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

export interface SoakOptions extends DaySize {
  seed: number;
  log?: (line: string) => void;
  /** A guard against a day that never ends, not a measurement. */
  guardMs: number;
}

interface Till {
  index: number;
  home: BridgeHome;
  deviceCode: string;
  config: TillConfig;
  host: BridgeServer | null;
  process: ChildProcess | null;
  /** Highest sale number seen, to aim a crash point at a sale still to come. */
  counter: number;
  /** Sales it reported stored. */
  stored: number;
  kills: PlannedKill[];
  armed: { kill: PlannedKill; number: number } | null;
  sold: boolean;
  drained: boolean;
  restarting: Promise<void> | null;
  ready: (() => void) | null;
  /** Told when the till reports a refused sale. */
  onRefused: Set<() => void>;
}

function bundleTill(folder: string): string {
  // CommonJS: some dependencies require Node's modules at run time.
  const out = join(folder, "till.cjs");
  execFileSync(join(uiDir, "node_modules/.bin/esbuild"), [
    join(uiDir, "src/soak/till.ts"), "--bundle", "--platform=node", "--format=cjs", `--outfile=${out}`,
    "--define:import.meta.env={}", "--log-level=warning",
  ]);
  return out;
}

/** Each till's code, drawn from the seed as the till would draw its own. */
function deviceCodes(seed: number, count: number): string[] {
  const random = seededRandom(seed).fork("codes");
  const bytes = (n: number) => Uint8Array.from({ length: n }, () => random.int(0, 255));
  const codes = new Set<string>();
  while (codes.size < count) codes.add(newDeviceCode(bytes));
  return [...codes];
}

export async function runSoak(options: SoakOptions): Promise<SoakReport> {
  const log = options.log ?? ((line: string) => console.log(line));
  const began = Date.now();
  const plan = planDay(options.seed, options);
  const folder = mkdtempSync(join(tmpdir(), "vorena-soak-"));
  log(`soak seed ${options.seed}: ${options.sales} sales on ${options.tills} tills, ${options.kills} kills, ${plan.faults.length} faults (folder ${folder})`);
  const bundle = bundleTill(folder);
  const sim = await startSim();
  const tills: Till[] = [];
  const kills: Partial<Record<KillKind, number>> = {};
  const faults: Partial<Record<FaultKind, number>> = {};
  const refusals: Refusals = {};
  /** "Terminer" to the sale's confirmation, and within it the storing alone (counter and transaction). */
  const finishMs: number[] = [];
  const storeMs: number[] = [];
  let stored = 0;
  let maxPending = 0;
  let failure: string | null = null;
  let networkCuts = 0;
  let draining = false;
  /** The day is over: processes that end now are being put away. */
  let over = false;
  const faultQueue = [...plan.faults];

  try {
    await sim.reset();
    const { accessToken, userId } = await sim.issueToken();
    const initialStock = await raiseStock(sim);
    const codes = deviceCodes(options.seed, options.tills);

    const startTill = async (till: Till): Promise<void> => {
      const next = till.kills[0];
      let crash: CrashPoint | undefined;
      till.armed = null;
      if (next && (next.kind === "batch" || next.kind === "committed")) {
        // Aimed at a sale still to come, about when the plan wants the kill.
        const gap = Math.max(2, Math.round((next.at - stored) / options.tills));
        const number = till.counter + gap;
        crash = { match: `"#POS_${till.deviceCode}_${number}"`, when: next.kind === "batch" ? "during" : "after" };
        till.armed = { kill: next, number };
      }
      const host = await till.home.start(crash);
      till.host = host;
      void host.ended.then((signal) => {
        if (till.host !== host || over) return;
        if (signal !== "SIGKILL") {
          failure ??= `till ${till.index}'s host ended by itself (${signal ?? "exit"})`;
          return;
        }
        // Died at its crash point: the till goes down with it, as the application would.
        const armed = till.armed;
        if (armed) {
          till.kills.shift();
          kills[armed.kill.kind] = (kills[armed.kill.kind] ?? 0) + 1;
          log(`kill ${armed.kill.kind}: till ${till.index} at sale ${armed.number} (${stored} stored)`);
        }
        void restart(till);
      });
      const logFile = createWriteStream(join(folder, `till-${till.index}.log`), { flags: "a", mode: 0o600 });
      const child = spawn(process.execPath, [bundle, JSON.stringify({ ...till.config, hostUrl: host.url, hostToken: host.token })], {
        stdio: ["ignore", "pipe", "pipe", "ipc"],
      });
      child.stdout!.pipe(logFile);
      child.stderr!.pipe(logFile);
      till.process = child;
      const ready = new Promise<void>((done) => (till.ready = done));
      child.on("message", (m: TillMessage) => onMessage(till, m));
      child.on("exit", (code, signal) => {
        if (till.process === child && signal === null && code !== 0) {
          failure ??= `till ${till.index} ended with code ${code}; see ${join(folder, `till-${till.index}.log`)}`;
        }
        till.ready?.();
      });
      await ready;
      till.ready = null;
      if (draining) send(till, { type: "drain" });
    };

    const send = (till: Till, m: ConductorMessage) => {
      if (till.process?.connected) till.process.send(m);
    };

    const restart = (till: Till): Promise<void> => {
      if (till.restarting) return till.restarting;
      till.restarting = (async () => {
        const child = till.process;
        till.process = null;
        if (child && child.exitCode === null && child.signalCode === null) {
          child.kill("SIGKILL");
          await new Promise((done) => child.once("exit", done));
        }
        const host = till.host;
        till.host = null;
        await host?.kill();
        await startTill(till);
      })()
        .catch((e: unknown) => {
          failure ??= `till ${till.index} could not restart: ${(e as Error).message}`;
        })
        .finally(() => {
          till.restarting = null;
        });
      return till.restarting;
    };

    const killNow = (till: Till, kind: KillKind) => {
      if (draining) return;
      if (till.restarting || !till.process) {
        setTimeout(() => killNow(till, kind), 300); // once it is up again
        return;
      }
      till.kills.shift();
      kills[kind] = (kills[kind] ?? 0) + 1;
      log(`kill ${kind}: till ${till.index} (${stored} stored)`);
      void restart(till);
    };

    const onMessage = (till: Till, m: TillMessage) => {
      switch (m.type) {
        case "ready":
          till.counter = Math.max(till.counter, m.counter);
          till.ready?.();
          break;
        case "stored": {
          stored++;
          till.stored++;
          if (m.ms >= 0) finishMs.push(m.ms);
          if (m.storeMs >= 0) storeMs.push(m.storeMs);
          const number = Number(/_(\d+)$/.exec(m.reference)?.[1]);
          till.counter = Math.max(till.counter, number);
          // The aimed number was skipped (taken by a sale that failed): the kill comes now instead.
          if (till.armed && number >= till.armed.number) {
            till.armed = null;
            killNow(till, "anytime");
          }
          onProgress();
          break;
        }
        case "refused":
          {
            const byText = (refusals[m.code ?? "none"] ??= {});
            byText[m.message] = (byText[m.message] ?? 0) + 1;
          }
          till.onRefused.forEach((told) => told());
          break;
        case "push":
          killNow(till, "push");
          break;
        case "pending":
          maxPending = Math.max(maxPending, m.count);
          break;
        case "sold":
          till.sold = true;
          break;
        case "drained":
          till.drained = true;
          break;
        case "failed":
          failure ??= `till ${till.index}: ${m.error}`;
          break;
      }
    };

    const onProgress = () => {
      for (const till of tills) {
        const next = till.kills[0];
        if (!next || next.at > stored || till.restarting) continue;
        if (next.kind === "anytime") {
          till.kills[0] = { ...next, at: Number.POSITIVE_INFINITY }; // taken: not triggered twice
          setTimeout(() => killNow(till, "anytime"), seededRandom(options.seed + stored).int(0, 300));
        } else if (next.kind === "push") {
          till.kills[0] = { ...next, at: Number.POSITIVE_INFINITY };
          send(till, { type: "stopAtPush" });
        }
      }
      while (faultQueue.length > 0 && faultQueue[0]!.at <= stored) void inject(faultQueue.shift()!);
    };

    /**
     * Keeps a storage fault on `till` until it reports a refused sale, has sold its day, or
     * `limitMs` passed; `keep` runs every 100 ms meanwhile.
     */
    const holdUntilRefused = async (till: Till, limitMs: number, keep: () => Promise<void> = async () => {}) => {
      let refused = false;
      const told = () => void (refused = true);
      till.onRefused.add(told);
      try {
        for (let waited = 0; waited < limitMs && !till.sold && !refused; waited += 100) {
          await keep();
          await sleep(100);
        }
      } finally {
        till.onRefused.delete(told);
      }
    };

    const inject = async (fault: PlannedFault) => {
      // A storage fault hits a till with sales left to ring up (the planned one if it has), or none.
      const storage = fault.kind === "diskFull" || fault.kind === "locked";
      const left = (t: Till) => (t.sold || t.restarting || !t.host ? 0 : t.config.sales - t.stored);
      const till = storage
        ? [...tills.slice(fault.till), ...tills.slice(0, fault.till)].find((t) => left(t) >= 3)
        : tills[fault.till]!;
      if (!till) return;
      faults[fault.kind] = (faults[fault.kind] ?? 0) + 1;
      try {
        switch (fault.kind) {
          case "network":
            networkCuts++;
            await sim.setNetwork(false);
            await sleep(fault.durationMs);
            if (--networkCuts === 0) await sim.setNetwork(true);
            break;
          case "status500":
          case "status503":
            await sim.addFault({ path: SYNC_PATH, kind: "status", status: fault.kind === "status500" ? 500 : 503, times: fault.count });
            break;
          case "slow":
            await sim.addFault({ path: SYNC_PATH, kind: "delay", delay_ms: SYNC_TIMEOUT_MS + 700, times: fault.count });
            break;
          case "lost":
          case "partial":
            await sim.addFault({ path: SYNC_APPLY_PATH, kind: fault.kind, count: fault.count - 1 });
            break;
          case "diskFull": {
            // A till killed meanwhile comes back on a fresh host, whose disk is made full again.
            let host: BridgeServer | null = null;
            await holdUntilRefused(till, 30_000, async () => {
              if (!till.host || till.host === host || till.restarting) return;
              host = till.host;
              await host.setDiskFull(true).catch(() => {});
            });
            await (host as BridgeServer | null)?.setDiskFull(false).catch(() => {});
            break;
          }
          case "locked": {
            // The cart's saves wait on the lock too: held until a sale has waited past the busy
            // timeout and been refused.
            const lock = await holdWriteLock(till.home.databaseFile(), LOCK_HOLD_MS);
            await holdUntilRefused(till, LOCK_HOLD_MS);
            await lock.release();
            break;
          }
        }
      } catch (e) {
        failure ??= `fault ${fault.kind}: ${(e as Error).message}`;
      }
    };

    for (let index = 0; index < options.tills; index++) {
      const home = bridgeHome();
      const storageFile = join(home.folder, "local-storage.json");
      writeFileSync(storageFile, JSON.stringify({ posDeviceCode: codes[index], [`selectedShopId_${DEMO_COMPANY_ID}`]: SHOPS[index % SHOPS.length] }), { mode: 0o600 });
      const till: Till = {
        index, home, deviceCode: codes[index]!, host: null, process: null, counter: 0, stored: 0,
        kills: plan.kills.filter((k) => k.till === index), armed: null, sold: false, drained: false, restarting: null, ready: null,
        onRefused: new Set(),
        config: {
          index, hostUrl: "", hostToken: "", simUrl: sim.url, accessToken, companyId: DEMO_COMPANY_ID, userId,
          shopId: SHOPS[index % SHOPS.length]!, seed: options.seed, sales: plan.salesPerTill[index]!,
          journal: join(home.folder, "journal.jsonl"), storageFile, syncIntervalMs: SYNC_INTERVAL_MS, syncTimeoutMs: SYNC_TIMEOUT_MS,
        },
      };
      tills.push(till);
    }
    // The last till starts on a file that is not a database: it is set aside, never deleted.
    const unreadable = tills[tills.length - 1]!;
    const garbage = Buffer.from("Ceci n'est pas une base de données.\n".repeat(200));
    mkdirSync(dirname(unreadable.home.databaseFile()), { recursive: true, mode: 0o700 });
    writeFileSync(unreadable.home.databaseFile(), garbage, { mode: 0o600 });
    await Promise.all(tills.map((till) => startTill(till)));
    setTransport(unreadable.host!.transport);
    const setAside = setAsideCheck(unreadable.home, garbage, await storageNotices());

    const deadline = began + options.guardMs;
    const waitFor = async (what: string, done: () => boolean) => {
      while (!done()) {
        if (failure) throw new Error(failure);
        if (Date.now() > deadline) throw new Error(`soak guard: ${what} not reached (${stored} stored)`);
        await sleep(100);
      }
    };
    await waitFor("every till's sales", () => tills.every((t) => t.sold && !t.restarting));
    // A kill still waiting comes now, before the recovery: a push it waited for may never come
    // once its till has sent its day, nor a sale number it aimed at.
    await waitFor("the day's last kills", () => {
      for (const till of tills) {
        if (till.kills.length === 0 || till.restarting || !till.process) continue;
        till.armed = null;
        killNow(till, "anytime");
      }
      return tills.every((t) => t.kills.length === 0 && !t.restarting);
    });

    // The faults end: network back, no fault left, every disk with room.
    draining = true;
    faultQueue.length = 0;
    await waitFor("the end of the faults", () => networkCuts === 0);
    await sim.clearFaults();
    await sim.setNetwork(true);
    const back = Date.now();
    tills.forEach((till) => send(till, { type: "drain" }));
    await waitFor("nothing pending", () => tills.every((t) => t.drained));
    const recoveryMs = Date.now() - back;
    // One more round so that every till has pulled what the last one pushed.
    for (const till of tills) {
      till.drained = false;
      send(till, { type: "drain" });
      await waitFor("the last pull", () => till.drained);
    }

    const evidence: TillEvidence[] = [];
    for (const till of tills) {
      send(till, { type: "quit" });
      evidence.push(await tillEvidence(till));
    }
    const platform = await platformEvidence(sim, codes);
    const checks = [...runChecks(initialStock, evidence, platform), checkRefusals(refusals, faults), setAside];
    return {
      seed: options.seed,
      tills: options.tills,
      salesPlanned: options.sales,
      salesStored: stored,
      durationS: (Date.now() - began) / 1000,
      kills,
      faults,
      refusals,
      maxPendingOnATill: maxPending,
      recoveryMs,
      storeSaleMs: timing(storeMs),
      finishSaleMs: timing(finishMs),
      checks,
      passed: checks.every((c) => c.ok),
    };
  } finally {
    over = true;
    for (const till of tills) {
      till.process?.kill("SIGKILL");
      await till.home.dispose();
    }
    setTransport(null);
    await sim.stop();
  }
}

const timing = (ms: number[]) => ({ p50: percentile(ms, 50), p95: percentile(ms, 95), max: Math.max(0, ...ms), samples: ms.length });

/** Every followed variant of the demo company gets a day's stock; returns the figures set. */
async function raiseStock(sim: SimControl): Promise<Record<string, number>> {
  const stock: Record<string, number> = {};
  for (const product of await sim.records(DEMO_COMPANY_ID, "products")) {
    const variants = (product.variants as Record<string, unknown>[] | undefined) ?? [];
    let changed = false;
    for (const v of variants) {
      if (!v.follow_stock || typeof v.stock_quantity !== "number") continue;
      v.stock_quantity = DAY_STOCK;
      stock[String(v.id)] = DAY_STOCK;
      changed = true;
    }
    if (changed) await sim.putRecord(DEMO_COMPANY_ID, "products", { ...product, id: String(product.id), variants });
  }
  return stock;
}

async function tillEvidence(till: Till): Promise<TillEvidence> {
  setTransport(till.host!.transport);
  const db: Database = await openDatabase();
  const like = `#POS_${till.deviceCode}_%`;
  const orders = await db.select<{ id: string; reference: string; amount: number; customer_id: string | null }[]>(
    "SELECT id, reference, amount, customer_id FROM orders WHERE reference LIKE ?", [like]);
  const lines = await db.select<{ order_id: string; variant_id: string; quantity: number; price: number }[]>(
    "SELECT l.order_id, l.variant_id, l.quantity, l.price FROM order_products l JOIN orders o ON o.id = l.order_id WHERE o.reference LIKE ?", [like]);
  const payments = await db.select<{ order_id: string; treasury_account_id: string; amount: number }[]>(
    "SELECT p.order_id, p.treasury_account_id, p.amount FROM payments p JOIN orders o ON o.id = p.order_id WHERE o.reference LIKE ?", [like]);
  const outbox = await db.select<{ entity: string; entity_id: string; status: string; last_error: string | null }[]>(
    "SELECT entity, entity_id, status, last_error FROM _outbox");
  const counter = await db.select<{ v: number }[]>("SELECT current_value AS v FROM pos_counters WHERE company_id = ?", [DEMO_COMPANY_ID]);
  const stock = await db.select<{ id: string; stock_quantity: number }[]>(
    "SELECT id, stock_quantity FROM product_variants WHERE follow_stock = 1 AND stock_quantity IS NOT NULL");
  const sales: RecordedSale[] = orders.map((o) => ({
    id: o.id,
    reference: o.reference,
    amount: o.amount,
    customerId: o.customer_id,
    lines: lines.filter((l) => l.order_id === o.id).map((l) => ({ variantId: l.variant_id, quantity: l.quantity, price: l.price })),
    payments: payments.filter((p) => p.order_id === o.id).map((p) => ({ accountId: p.treasury_account_id, amount: p.amount })),
  }));
  const chain = await journalRows(db, DEMO_COMPANY_ID, till.deviceCode);
  const fiscal = {
    fault: chainFault(chain),
    sales: chain
      .filter((r) => r.kind === "sale")
      .map((r) => JSON.parse(r.body) as { reference: string; total: number })
      .map((b) => ({ reference: b.reference, total: b.total })),
  };
  return {
    index: till.index,
    deviceCode: till.deviceCode,
    journal: summarize(readJournal(till.config.journal)),
    fiscal,
    sales,
    outbox: outbox.map((op) => ({ entity: op.entity, entityId: op.entity_id, status: op.status, lastError: op.last_error })),
    counter: Number(counter[0]?.v ?? 0),
    stock: Object.fromEntries(stock.map((s) => [s.id, s.stock_quantity])),
  };
}

async function platformEvidence(sim: SimControl, codes: readonly string[]): Promise<PlatformEvidence> {
  const ours = (reference: unknown) => codes.some((code) => String(reference).startsWith(`#POS_${code}_`));
  const orders = (await sim.records(DEMO_COMPANY_ID, "orders")).filter((o) => ours(o.reference));
  const payments = await sim.records(DEMO_COMPANY_ID, "payments");
  const sales: RecordedSale[] = orders.map((o) => ({
    id: String(o.id),
    reference: String(o.reference),
    amount: Number(o.amount),
    customerId: (o.customer_id as string | null) ?? null,
    lines: ((o.products as Record<string, unknown>[] | undefined) ?? []).map((l) => ({
      // A product without variants is sold as itself: the till's line names the product.
      variantId: String(l.variant_id ?? l.product_id),
      quantity: Number(l.quantity),
      price: Number(l.price),
    })),
    payments: payments
      .filter((p) => p.order_id === o.id)
      .map((p) => ({ accountId: String(p.treasury_account_id), amount: Number(p.amount) })),
  }));
  const stock: Record<string, number> = {};
  for (const product of await sim.records(DEMO_COMPANY_ID, "products"))
    for (const v of (product.variants as Record<string, unknown>[] | undefined) ?? [])
      if (v.follow_stock && typeof v.stock_quantity === "number") stock[String(v.id)] = v.stock_quantity;
  return { sales, stock };
}

/**
 * The unreadable file the last till started on is kept aside, byte for byte, a fresh one took its
 * place, and the host has the French notice that says so.
 */
function setAsideCheck(home: BridgeHome, garbage: Buffer, notices: readonly StorageNotice[]): CheckResult {
  const file = home.databaseFile();
  const folder = dirname(file);
  const kept = readdirSync(folder).filter((name) => name.startsWith("vorena.db.illisible-"));
  const problems: string[] = [];
  if (kept.length !== 1) problems.push(`${kept.length} files set aside in ${folder}`);
  else if (!readFileSync(join(folder, kept[0]!)).equals(garbage)) problems.push(`${kept[0]} does not hold the unreadable bytes`);
  if (!existsSync(file) || readFileSync(file).subarray(0, 15).toString() !== "SQLite format 3") problems.push("no fresh database in its place");
  const told = notices.map((n) => n.message);
  if (told.length !== 1 || !told[0]!.startsWith("Le fichier de données était illisible") || !told[0]!.includes(kept[0] ?? "?"))
    problems.push(`the notice for the cashier: ${JSON.stringify(told)}`);
  return { name: "an unreadable database is set aside, never deleted", ok: problems.length === 0, counted: kept.join(", ") || "nothing set aside", problems };
}
