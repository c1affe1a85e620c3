import { createStore, type StoreApi } from "zustand";
import { errorText } from "../bridge/errors";
import { hostLog, type HostLog } from "../lib/hostLog";
import { SyncUnauthorizedError, SyncUnreachableError } from "./errors";
import { pullAll, PULL_MAX_PAGES, PULL_PAGE_SIZE, type PullStore, type PullTransport } from "./pull";
import { pushAll, PUSH_BATCH_SIZE, PUSH_MAX_BATCHES, type PushReport, type PushStore, type PushTransport } from "./push";
import { operationLabel } from "./unsent";
import { createSyncState, type OutboxSummary, type SyncProgress, type SyncState } from "./state";

export const SYNC_INTERVAL_MS = 30_000;

/** What the engine needs of the sync store: the outbox, the cursors, the handlers, the counts. */
export interface SyncStoreLike extends PushStore, PullStore {
  outboxSummary(): Promise<OutboxSummary>;
}

export type SyncTransportLike = PushTransport & PullTransport;

export interface SyncEngineOptions {
  transport: SyncTransportLike;
  store: SyncStoreLike;
  /** Pulled in this order (the handler registry's). */
  entities: readonly string[];
  /** Checked at the start of each tick; offline means no request at all. */
  isOnline: () => boolean;
  /** Called after each successful tick; not awaited. */
  afterSync?: () => void;
  intervalMs?: number;
  pageSize?: number;
  batchSize?: number;
  maxPages?: number;
  maxBatches?: number;
  now?: () => number;
  /** The host's log file; a test gives a recorder. */
  log?: HostLog;
}

/** Told of every push the platform answered with something applied or refused. */
export type PushListener = (report: PushReport) => void;

/**
 * Pushes the outbox, then pulls every entity, on start, on schedule and on demand. Ticks never
 * overlap: one that would start while another runs returns at once. Every failure ends up in
 * `state` (and the console), never in the caller.
 */
export class SyncEngine {
  readonly state: StoreApi<SyncState> = createSyncState();
  /** Kept apart from `state`: pages come by the dozen and the status is not the progress. */
  readonly progress: StoreApi<SyncProgress | null> = createStore<SyncProgress | null>()(() => null);
  private running = false;
  private timer: ReturnType<typeof setInterval> | undefined;
  private readonly pushListeners = new Set<PushListener>();
  // Logged once per outage, not at every tick it lasts.
  private unreachable = false;

  constructor(private readonly options: SyncEngineOptions) {}

  /** Runs a tick now and then every interval; returns the function that stops the engine. */
  start(): () => void {
    this.stop();
    this.timer = setInterval(() => this.scheduledTick(), this.options.intervalMs ?? SYNC_INTERVAL_MS);
    this.scheduledTick();
    return () => this.stop();
  }

  /** Cancels the schedule; a tick in progress runs to its end. */
  stop(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }

  /** Follows what pushes apply and refuse; returns the function that stops following. */
  onPush(listener: PushListener): () => void {
    this.pushListeners.add(listener);
    return () => this.pushListeners.delete(listener);
  }

  /** Completes when the tick ends, or at once when one is already running. */
  syncNow(): Promise<void> {
    return this.tick();
  }

  async tick(): Promise<void> {
    if (this.running) return;
    const { state, options } = this;
    if (!options.isOnline()) {
      state.setState({ status: "offline" });
      return;
    }
    this.running = true;
    const now = options.now ?? Date.now;
    let pushedAt: number | null = null;
    try {
      // Asked before anything is sent: the status says at once whether a first pull starts.
      const first = await this.isFirstPull();
      state.setState({ status: "syncing", firstPull: first });
      const { transport, store } = options;
      const pushed = await pushAll(transport, store, {
        batchSize: options.batchSize ?? PUSH_BATCH_SIZE,
        maxBatches: options.maxBatches ?? PUSH_MAX_BATCHES,
      });
      // Nothing to send says nothing of the platform: that push counts once the pull is answered.
      if (pushed.batches > 0) {
        pushedAt = now();
        this.reached();
      }
      this.announce(pushed);
      let items = 0;
      await pullAll(transport, store, options.entities, {
        pageSize: options.pageSize ?? PULL_PAGE_SIZE,
        maxPages: options.maxPages ?? PULL_MAX_PAGES,
        // A company's first pull takes seconds: the cashier sees it advance.
        onPage: first
          ? (entity, changes) => {
              items += changes;
              this.progress.setState({ entity, items }, true);
            }
          : undefined,
      });
      const summary = await store.outboxSummary();
      this.progress.setState(null, true);
      this.reached();
      state.setState({ status: "idle", lastSyncAt: now(), lastPushAt: pushedAt ?? now(), lastError: null, firstPull: false, ...summary });
      options.afterSync?.();
    } catch (e) {
      const message = errorText(e);
      console.error("[sync] tick failed:", message);
      this.logFailure(e, message, pushedAt === null ? "push" : "pull");
      const ended = { firstPull: false, ...(pushedAt !== null ? { lastPushAt: pushedAt } : {}) };
      if (e instanceof SyncUnreachableError) state.setState({ status: "offline", lastError: null, ...ended });
      else if (e instanceof SyncUnauthorizedError) state.setState({ status: "unauthorized", lastError: message, ...ended });
      else state.setState({ status: "error", lastError: message, ...ended });
      // What was pushed before the failure, or refused, shows all the same.
      await this.refreshOutbox();
    } finally {
      this.progress.setState(null, true);
      this.running = false;
    }
  }

  /**
   * Reads the outbox's counts into the state: at start, after a tick that failed, and after the
   * outbox was acted on outside a tick (a sale, a retry). A failure to read leaves them as they were.
   */
  async refreshOutbox(): Promise<void> {
    try {
      this.state.setState(await this.options.store.outboxSummary());
    } catch (e) {
      console.error("[sync] outbox counts unavailable:", errorText(e));
    }
  }

  private log(level: 3 | 4 | 5, message: string): void {
    (this.options.log ?? hostLog)(level, message);
  }

  private reached(): void {
    if (!this.unreachable) return;
    this.unreachable = false;
    this.log(3, "[sync] platform reachable again");
  }

  private logFailure(e: unknown, message: string, phase: "push" | "pull"): void {
    if (e instanceof SyncUnreachableError) {
      if (this.unreachable) return;
      this.unreachable = true;
      this.log(4, `[sync] platform unreachable: ${message}`);
      return;
    }
    this.log(5, `[sync] ${phase} failed: ${message}`);
  }

  // One line per refusal, then the listeners: a listener's fault never hides the log.
  private announce(report: PushReport): void {
    for (const { operation, reason } of report.refused) {
      const label = operationLabel(operation.entity, operation.entity_id, operation.payload);
      this.log(4, `[sync] push refused: ${operation.entity} ${label} (op ${operation.op_id}): ${reason}`);
    }
    if (report.applied.length === 0 && report.refused.length === 0) return;
    for (const listener of this.pushListeners) {
      try {
        listener(report);
      } catch (e) {
        console.error("[sync] push listener failed:", errorText(e));
      }
    }
  }

  // No entity has a cursor yet. Asked until a tick succeeds: a restarted app has cursors.
  private async isFirstPull(): Promise<boolean> {
    if (this.state.getState().lastSyncAt !== null) return false;
    const { store, entities } = this.options;
    const cursors = await Promise.all(entities.map((entity) => store.getCursor(entity)));
    return cursors.every((cursor) => cursor === null);
  }

  private scheduledTick(): void {
    // Only the online test or a state listener can throw outside the tick's own handling.
    this.tick().catch((e: unknown) => console.error("[sync] tick failed:", errorText(e)));
  }
}
