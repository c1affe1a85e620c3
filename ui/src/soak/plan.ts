// The day the soak plays: how many sales each till rings, and when the kills and the faults
// come, all drawn from one seed. Moments are counted in sales stored over every till, so the
// same seed puts each fault among the same sales whatever the machine's speed.
import { seededRandom } from "./random";

export interface DaySize {
  sales: number;
  tills: number;
  kills: number;
}

/**
 * batch: the host dies halfway through the sale's transaction; committed: right after its
 * commit, the answer unsent; push: while a push is at the platform; anytime: wherever the till is.
 */
export const KILL_KINDS = ["batch", "push", "committed", "anytime"] as const;
export type KillKind = (typeof KILL_KINDS)[number];

/** What the platform or the till's storage does wrong for a while. */
export const FAULT_KINDS = [
  "network", // every request fails as unreachable
  "status500",
  "status503",
  "slow", // answers after the client has given up
  "lost", // a push applied whole, answered only in part
  "partial", // a push processed only in part
  "diskFull", // one till's disk is full
  "locked", // one till's database held by another process past the busy timeout
] as const;
export type FaultKind = (typeof FAULT_KINDS)[number];

export interface PlannedKill {
  /** Sales stored over every till when the kill is armed. */
  at: number;
  till: number;
  kind: KillKind;
}

export interface PlannedFault {
  at: number;
  kind: FaultKind;
  /** The till a storage fault hits. */
  till: number;
  /** How long a network cut lasts. */
  durationMs: number;
  /** Requests a status or slow fault hits; operations a lost or partial push answers. */
  count: number;
}

export interface DayPlan {
  seed: number;
  salesPerTill: number[];
  kills: PlannedKill[];
  faults: PlannedFault[];
}

/** One fault every this many sales, at least one of each kind. */
const SALES_PER_FAULT = 40;

export function planDay(seed: number, size: DaySize): DayPlan {
  if (size.tills < 1 || size.sales < size.tills) throw new Error("at least one sale per till");
  const random = seededRandom(seed);
  const salesPerTill = Array.from({ length: size.tills }, (_, i) =>
    Math.floor(size.sales / size.tills) + (i < size.sales % size.tills ? 1 : 0),
  );
  // Faults and kills fall inside the day, never in its last stretch: the end is the recovery.
  const first = Math.max(1, Math.floor(size.sales * 0.05));
  const last = Math.max(first + 1, Math.floor(size.sales * 0.85));
  const moment = (r: ReturnType<typeof seededRandom>) => r.int(first, last);

  const killRandom = random.fork("kills");
  const kills: PlannedKill[] = Array.from({ length: size.kills }, (_, i) => ({
    at: moment(killRandom),
    till: i % size.tills,
    // Each kind in turn, so that a short day still has a kill in a batch and one during a push.
    kind: KILL_KINDS[i % KILL_KINDS.length]!,
  }));

  const faultRandom = random.fork("faults");
  const faultCount = Math.max(FAULT_KINDS.length, Math.floor(size.sales / SALES_PER_FAULT));
  // A storage fault must meet a sale: it comes while every till has sales left to ring up.
  const lastStorage = Math.max(first + 1, Math.floor(size.sales * 0.6));
  const faults: PlannedFault[] = Array.from({ length: faultCount }, (_, i) => {
    const kind = i < FAULT_KINDS.length ? FAULT_KINDS[i]! : faultRandom.pick(FAULT_KINDS);
    const storage = kind === "diskFull" || kind === "locked";
    return {
      at: storage ? faultRandom.int(first, lastStorage) : moment(faultRandom),
      kind,
      till: faultRandom.int(0, size.tills - 1),
      durationMs: faultRandom.int(1500, 5000),
      count: faultRandom.int(1, 3),
    };
  });

  const byMoment = <T extends { at: number }>(list: T[]) => list.sort((a, b) => a.at - b.at);
  return { seed, salesPerTill, kills: byMoment(kills), faults: byMoment(faults) };
}
