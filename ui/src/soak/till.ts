// One till of the soak, in a process of its own (bundled by the conductor): the UI's own sale and
// sync code on its own host router, as the application runs them. Killed at any moment, it is
// started again on the same folders and journal, and finishes the sale that was under way the way
// a cashier would: the cart still there means the sale was not stored, and it is sold again.
import { createHttpTransport, setTransport, type Database } from "../bridge";
import { errorText } from "../bridge/errors";
import { prepareDatabase } from "../providers/preparation";
import type { Cart } from "../pos/cart/types";
import { loadActiveCart } from "../pos/cart/drafts";
import { cartTotals } from "../pos/cart/pricing";
import type { PaymentEntry } from "../pos/checkout/types";
import { posDeviceCode } from "../pos/ids";
import { createPosStore, type PosStore } from "../pos/posStore";
import { syncDeviceId } from "../sync/deviceId";
import { SyncEngine } from "../sync/engine";
import { entityHandlerRegistry } from "../sync/handlers";
import { localReset } from "../sync/localReset";
import { SyncStore } from "../sync/store";
import { syncBaseUrl, SyncTransport } from "../sync/transport";
import { fileStorage } from "./fileStorage";
import { appendEntry, readJournal, summarize, type IntentLine, type SaleIntent } from "./journal";
import type { ConductorMessage, TillConfig, TillMessage } from "./protocol";
import { seededRandom } from "./random";
import { payFor, ringUp } from "./ringUp";

const config = JSON.parse(process.argv[2] ?? "{}") as TillConfig;
const send = (message: TillMessage) => process.send?.(message);
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const STORED = /^Vente (.+) enregistrée hors ligne\.$/;

Object.defineProperty(globalThis, "localStorage", { value: fileStorage(config.storageFile), configurable: true });
/** The counter's statement and the sale's transaction, timed as the checkout benchmark times them. */
let storingMs = 0;
const host = createHttpTransport(config.hostUrl, config.hostToken);
setTransport({
  async invoke(cmd, args) {
    const text = JSON.stringify(args);
    const timed = (cmd === "sql.execute" && text.includes("INTO pos_counters")) || (cmd === "sql.execute_batch" && text.includes("INTO orders") && text.includes("INTO _outbox"));
    if (!timed) return host.invoke(cmd, args);
    const begun = performance.now();
    try {
      return await host.invoke(cmd, args);
    } finally {
      storingMs += performance.now() - begun;
    }
  },
});

let stopAtPush = false;

/** Node's fetch, telling the conductor when a push it was asked to stop at is under way. */
const watchedFetch = (input: string, init?: RequestInit): Promise<Response> => {
  const answer = fetch(input, init);
  if (stopAtPush && input.endsWith("/apply")) {
    stopAtPush = false;
    // Long enough for the request to reach the platform; the kill comes while it is handled.
    setTimeout(() => send({ type: "push" }), 20);
  }
  return answer;
};

/** The cart's lines as they are checked against the stored sale and the platform's order. */
const intentLines = (cart: Cart): IntentLine[] =>
  cart.items.map((line) => ({ variantId: line.variantId ?? line.productId, quantity: line.quantity, price: line.price }));
const sameLines = (cart: Cart, lines: readonly IntentLine[]) => JSON.stringify(intentLines(cart)) === JSON.stringify(lines);

function intentOf(n: number, pos: PosStore, tenders: PaymentEntry[], saved: boolean): SaleIntent {
  const { cart, reference } = pos.getState();
  return {
    kind: "intent",
    n,
    lines: intentLines(cart),
    total: cartTotals(cart, reference).total,
    tenders: tenders.map((t) => ({ accountId: t.treasuryAccountId, amount: t.amount })),
    payment: tenders,
    customerId: cart.customer?.id ?? null,
    saved,
  };
}


async function ownReferences(db: Database, deviceCode: string): Promise<string[]> {
  const rows = await db.select<{ reference: string }[]>("SELECT reference FROM orders WHERE reference LIKE ?", [
    `#POS_${deviceCode}_%`,
  ]);
  return rows.map((r) => r.reference);
}

/** A start's writes wait on a database held by another program: tried again, as a relaunch would. */
async function retried<T>(step: () => Promise<T>): Promise<T> {
  for (let tries = 1; ; tries++) {
    try {
      return await step();
    } catch (e) {
      if (tries === 10) throw e;
      await sleep(500);
    }
  }
}

async function main(): Promise<void> {
  const random = seededRandom(config.seed).fork(`till-${config.index}`);
  const db = await retried(prepareDatabase);
  const deviceCode = posDeviceCode();
  await retried(() => localReset(config.companyId));
  const syncStore = await retried(() => SyncStore.open(() => config.companyId));
  const transport = new SyncTransport({
    baseUrl: syncBaseUrl(config.simUrl),
    getToken: () => config.accessToken,
    getCompanyId: () => config.companyId,
    deviceId: syncDeviceId(),
    fetch: watchedFetch,
    timeoutMs: config.syncTimeoutMs,
  });
  const pos = createPosStore({ db, afterPaint: (job) => setTimeout(job, 0) });
  let started = false;
  const engine = new SyncEngine({
    transport,
    store: syncStore,
    entities: entityHandlerRegistry.entities,
    isOnline: () => true,
    intervalMs: config.syncIntervalMs,
    afterSync: () => {
      if (started) void pos.getState().afterSync();
    },
  });
  engine.state.subscribe((s, before) => {
    if (s.pendingCount !== before.pendingCount) send({ type: "pending", count: s.pendingCount });
  });

  // A first start has nothing to sell until the company's first pull is in.
  while ((await db.select<{ n: number }[]>("SELECT COUNT(*) AS n FROM shops"))[0]!.n === 0) {
    await engine.tick();
    if (engine.state.getState().lastSyncAt === null) await sleep(200);
  }
  engine.start();
  await pos.getState().start(config.companyId, config.userId);
  await pos.getState().reloadCatalogue();
  started = true;
  const context = { companyName: "Akwa Distribution", cashier: "Caisse soak", syncNow: () => void engine.syncNow() };

  const journal = summarize(readJournal(config.journal));
  const counter = (await db.select<{ v: number }[]>("SELECT current_value AS v FROM pos_counters WHERE company_id = ?", [config.companyId]))[0]?.v ?? 0;
  send({ type: "ready", deviceCode, counter: Number(counter), storedSales: journal.references.size });

  /** "Terminer" until the sale is stored; a refusal keeps the cart, and the cashier tries again. */
  async function sell(intent: SaleIntent): Promise<void> {
    for (;;) {
      const begun = performance.now();
      storingMs = 0;
      const ok = await pos.getState().completeSale(intent.payment, context);
      const ms = performance.now() - begun;
      const { text = "", code = null } = pos.getState().message ?? {};
      if (ok) {
        const reference = STORED.exec(text)?.[1];
        if (!reference) throw new Error(`sale stored without its confirmation: "${text}"`);
        appendEntry(config.journal, { kind: "stored", n: intent.n, reference, ms });
        send({ type: "stored", reference, ms, storeMs: storingMs });
        return;
      }
      // The host is gone: the whole application is, the cashier does not press again.
      if (code === "unavailable") await new Promise(() => {});
      appendEntry(config.journal, { kind: "refused", n: intent.n, code, message: text });
      send({ type: "refused", code, message: text });
      if (!sameLines(pos.getState().cart, intent.lines)) throw new Error(`a refused sale changed the cart (${text})`);
      await sleep(250);
    }
  }

  // The sale under way when the till died.
  const open = journal.open;
  if (open) {
    if (pos.getState().cart.items.length > 0 && sameLines(pos.getState().cart, open.lines)) {
      await sell(open);
    } else if (pos.getState().cart.items.length > 0) {
      // An older cart: only a cart whose last save was refused may come back so.
      if (open.saved) throw new Error(`the cart found after the restart is not sale ${open.n}'s`);
      appendEntry(config.journal, { kind: "abandoned", n: open.n });
    } else {
      const claimed = new Set(journal.references.values());
      const unclaimed = (await ownReferences(db, deviceCode)).filter((r) => !claimed.has(r));
      if (unclaimed.length > 1) throw new Error(`sale ${open.n} stored more than once: ${unclaimed.join(", ")}`);
      if (unclaimed.length === 1) appendEntry(config.journal, { kind: "found", n: open.n, reference: unclaimed[0]! });
      else appendEntry(config.journal, { kind: open.saved ? "lost" : "abandoned", n: open.n });
      if (unclaimed.length === 1) send({ type: "stored", reference: unclaimed[0]!, ms: -1, storeMs: -1 });
    }
  }

  const done = () => {
    const s = summarize(readJournal(config.journal));
    return s.references.size + s.lost.length;
  };
  let n = Math.max(0, ...summarize(readJournal(config.journal)).intents.map((i) => i.n)) + 1;
  while (done() < config.sales) {
    const draftNow = random.chance(0.04) && pos.getState().cart.items.length === 0;
    await ringUp(pos, db, random);
    if (draftNow) {
      // Parked, reopened from the drafts, then sold: the path of a customer who comes back. A
      // storage fault may refuse either step with its message; the cashier tries again.
      const before = new Set(pos.getState().drafts.map((d) => d.id));
      await pos.getState().saveAsDraft();
      const parked = pos.getState().drafts.find((d) => !before.has(d.id));
      if (parked) {
        for (let tries = 0; !(await pos.getState().openDraft(parked.id)); tries++) {
          if (tries === 200) throw new Error(`the parked cart could not be reopened: ${pos.getState().message?.text}`);
          await sleep(250);
        }
      }
    }
    const tenders = payFor(pos, random);
    await pos.getState().flushCartSave();
    const { companyId, cart } = pos.getState();
    const kept = await loadActiveCart(db, companyId!, cart.shopId).catch(() => null);
    const intent = intentOf(n++, pos, tenders, kept !== null && sameLines(kept, intentLines(cart)));
    appendEntry(config.journal, intent);
    await sell(intent);
    // A cashier between two customers: the sync and the other tills get on meanwhile.
    await sleep(random.int(100, 400));
  }
  send({ type: "sold" });

  // Until a whole tick that began after the call succeeds with nothing left: one already
  // running may have pulled before another till's last push.
  const drainNow = async () => {
    engine.stop();
    for (;;) {
      while (engine.state.getState().status === "syncing") await sleep(20);
      await engine.tick();
      const { status } = engine.state.getState();
      const pending = await syncStore.pendingCount();
      if (status === "idle" && pending === 0) {
        engine.start();
        return send({ type: "drained", pending });
      }
      await sleep(150);
    }
  };
  drain = drainNow;
  if (drainAsked) startDrain();
}

/** Set once the day's sales are rung up; a drain asked before waits for it. */
let drain: (() => Promise<unknown>) | null = null;
let drainAsked = false;
const startDrain = () => void drain!().catch((e: unknown) => send({ type: "failed", error: errorText(e) }));

process.on("message", (m: ConductorMessage) => {
  if (m.type === "stopAtPush") stopAtPush = true;
  if (m.type === "drain") {
    if (drain) startDrain();
    else drainAsked = true;
  }
  if (m.type === "quit") process.exit(0);
});

main().catch((e: unknown) => {
  send({ type: "failed", error: e instanceof Error ? `${e.message}\n${e.stack ?? ""}` : errorText(e) });
  setTimeout(() => process.exit(1), 50);
});
