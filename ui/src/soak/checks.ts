// What must hold once a soak day is over and every till has synced: each sale rung up stored once
// on its till and once on the platform, the same in every respect; no number handed out twice;
// nothing left to send; stock moved by exactly what was sold; each till's fiscal journal unbroken,
// one sale record for each of its sales. Pure: the conductor gathers the
// evidence from the tills' databases, their journals and the simulator's records.
import type { HostErrorCode } from "../bridge/errors";
import { DATABASE_IN_USE_TEXT, DISK_FULL_TEXT } from "../test/storageTexts";
import type { JournalSummary } from "./journal";

export interface SaleLine {
  variantId: string;
  quantity: number;
  price: number;
}

export interface SalePayment {
  accountId: string;
  amount: number;
}

export interface RecordedSale {
  id: string;
  reference: string;
  amount: number;
  customerId: string | null;
  lines: SaleLine[];
  payments: SalePayment[];
}

/** The till's fiscal journal as read back: its first fault (numbering, link, hash) and its sale records. */
export interface FiscalEvidence {
  fault: string | null;
  sales: { reference: string; total: number }[];
}

export interface TillEvidence {
  index: number;
  deviceCode: string;
  journal: JournalSummary;
  fiscal: FiscalEvidence;
  /** The till's own sales in its database (orders pulled from other tills left out). */
  sales: RecordedSale[];
  outbox: { entity: string; entityId: string; status: string; lastError: string | null }[];
  counter: number;
  /** Stock of the stock-followed variants. */
  stock: Record<string, number>;
}

export interface PlatformEvidence {
  /** The platform's orders whose reference names one of the soak's tills. */
  sales: RecordedSale[];
  stock: Record<string, number>;
}

export interface CheckResult {
  name: string;
  ok: boolean;
  /** What was looked at, for the report. */
  counted: string;
  problems: string[];
}

const MONEY_EPSILON = 0.005;
const sameMoney = (a: number, b: number) => Math.abs(a - b) < MONEY_EPSILON;
const lineKey = (l: SaleLine) => `${l.variantId}×${l.quantity}@${l.price}`;
const paymentKey = (p: SalePayment) => `${p.accountId}:${Math.round(p.amount * 100)}`;
const sorted = (keys: string[]) => [...keys].sort().join(" | ");
const numberOf = (reference: string) => Number(/_(\d+)$/.exec(reference)?.[1] ?? NaN);

/** How two records of one sale differ; empty when they agree. */
export function saleDifferences(expected: RecordedSale, actual: RecordedSale): string[] {
  const out: string[] = [];
  if (!sameMoney(expected.amount, actual.amount)) out.push(`amount ${actual.amount} instead of ${expected.amount}`);
  if ((expected.customerId ?? null) !== (actual.customerId ?? null))
    out.push(`customer ${actual.customerId} instead of ${expected.customerId}`);
  const lines = [sorted(expected.lines.map(lineKey)), sorted(actual.lines.map(lineKey))];
  if (lines[0] !== lines[1]) out.push(`lines [${lines[1]}] instead of [${lines[0]}]`);
  const payments = [sorted(expected.payments.map(paymentKey)), sorted(actual.payments.map(paymentKey))];
  if (payments[0] !== payments[1]) out.push(`tenders [${payments[1]}] instead of [${payments[0]}]`);
  return out;
}

function check(name: string, counted: string, problems: string[]): CheckResult {
  return { name, ok: problems.length === 0, counted, problems };
}

/** Every sale rung up on a till is stored there exactly once, as it was rung up; nothing else is. */
export function checkTillLedgers(tills: readonly TillEvidence[]): CheckResult {
  const problems: string[] = [];
  let rung = 0;
  let abandoned = 0;
  for (const till of tills) {
    const byReference = new Map<string, RecordedSale[]>();
    for (const sale of till.sales) byReference.set(sale.reference, [...(byReference.get(sale.reference) ?? []), sale]);
    const claimed = new Set<string>();
    for (const intent of till.journal.intents) {
      // Refused, never saved and never confirmed before the till died: the cashier rang it again.
      if (till.journal.abandoned.includes(intent.n)) {
        abandoned++;
        continue;
      }
      rung++;
      const where = `till ${till.index} sale ${intent.n}`;
      if (till.journal.lost.includes(intent.n)) {
        problems.push(`${where}: lost (neither stored nor its cart kept)`);
        continue;
      }
      const reference = till.journal.references.get(intent.n);
      if (!reference) {
        problems.push(`${where}: never finished`);
        continue;
      }
      if (claimed.has(reference)) problems.push(`${where}: ${reference} claimed by two sales`);
      claimed.add(reference);
      const stored = byReference.get(reference) ?? [];
      if (stored.length !== 1) {
        problems.push(`${where}: ${reference} stored ${stored.length} times`);
        continue;
      }
      const expected: RecordedSale = {
        id: stored[0]!.id,
        reference,
        amount: intent.total,
        customerId: intent.customerId,
        lines: intent.lines,
        payments: intent.tenders,
      };
      for (const d of saleDifferences(expected, stored[0]!)) problems.push(`${where} (${reference}): ${d}`);
    }
    for (const sale of till.sales) {
      if (!claimed.has(sale.reference)) problems.push(`till ${till.index}: ${sale.reference} stored but never rung up`);
    }
  }
  const again = abandoned > 0 ? `, ${abandoned} rung up again after a refused save and a kill` : "";
  return check("every sale rung up is stored once on its till, as rung up", `${rung} sales rung up${again}`, problems);
}

/** Every till's sale is on the platform exactly once and the same; the platform has no other. */
export function checkPlatform(tills: readonly TillEvidence[], platform: PlatformEvidence): CheckResult {
  const problems: string[] = [];
  const onPlatform = new Map<string, RecordedSale[]>();
  for (const sale of platform.sales) onPlatform.set(sale.reference, [...(onPlatform.get(sale.reference) ?? []), sale]);
  const local = new Set<string>();
  for (const till of tills) {
    for (const sale of till.sales) {
      local.add(sale.reference);
      const copies = onPlatform.get(sale.reference) ?? [];
      if (copies.length !== 1) {
        problems.push(`${sale.reference}: ${copies.length} orders on the platform`);
        continue;
      }
      for (const d of saleDifferences(sale, copies[0]!)) problems.push(`${sale.reference} on the platform: ${d}`);
    }
  }
  for (const reference of onPlatform.keys()) {
    if (!local.has(reference)) problems.push(`${reference}: on the platform without a sale on any till`);
  }
  return check(
    "every stored sale is on the platform exactly once, the same, and no other",
    `${local.size} sales on the tills, ${platform.sales.length} orders on the platform`,
    problems,
  );
}

/** References unique over the tills, and no till hands out a counter number twice or past its counter. */
export function checkNumbers(tills: readonly TillEvidence[]): CheckResult {
  const problems: string[] = [];
  const seen = new Map<string, number>();
  let count = 0;
  for (const till of tills) {
    const numbers = new Set<number>();
    for (const sale of till.sales) {
      count++;
      const other = seen.get(sale.reference);
      if (other !== undefined) problems.push(`${sale.reference} on till ${till.index} and till ${other}`);
      seen.set(sale.reference, till.index);
      const n = numberOf(sale.reference);
      if (!sale.reference.startsWith(`#POS_${till.deviceCode}_`) || !Number.isInteger(n)) {
        problems.push(`till ${till.index}: ${sale.reference} is not one of its references`);
        continue;
      }
      if (numbers.has(n)) problems.push(`till ${till.index}: number ${n} handed out twice`);
      if (n > till.counter) problems.push(`till ${till.index}: number ${n} past its counter ${till.counter}`);
      numbers.add(n);
    }
  }
  return check("order references unique, no counter number handed out twice", `${count} references`, problems);
}

/** Nothing waits to be sent; what the platform refused is listed with its reason. */
export function checkOutbox(tills: readonly TillEvidence[]): CheckResult {
  const problems: string[] = [];
  let rows = 0;
  for (const till of tills) {
    for (const op of till.outbox) {
      rows++;
      if (op.status === "pending") problems.push(`till ${till.index}: ${op.entity} ${op.entityId} still pending`);
      else if (op.status === "failed")
        problems.push(`till ${till.index}: ${op.entity} ${op.entityId} refused by the platform: ${op.lastError ?? "(no reason)"}`);
    }
  }
  return check("no operation left pending or refused", `${rows} rows left in the outboxes`, problems);
}

/**
 * The platform's stock went down by exactly what the tills sold, and every till, synced, holds
 * the platform's figure. `initial` is the stock of each followed variant before the first sale.
 */
export function checkStock(
  initial: Readonly<Record<string, number>>,
  tills: readonly TillEvidence[],
  platform: PlatformEvidence,
): CheckResult {
  const problems: string[] = [];
  const sold = new Map<string, number>();
  for (const till of tills)
    for (const sale of till.sales)
      for (const line of sale.lines) sold.set(line.variantId, (sold.get(line.variantId) ?? 0) + line.quantity);
  for (const [variant, before] of Object.entries(initial)) {
    const expected = before - (sold.get(variant) ?? 0);
    const actual = platform.stock[variant];
    if (actual !== expected) problems.push(`${variant}: platform holds ${actual}, ${before} − sold ${sold.get(variant) ?? 0} = ${expected}`);
    for (const till of tills) {
      const local = till.stock[variant];
      if (local !== actual) problems.push(`${variant}: till ${till.index} holds ${local}, the platform ${actual}`);
    }
  }
  return check(
    "stock went down by exactly the quantities sold, on the platform and on every till",
    `${Object.keys(initial).length} variants followed, ${[...sold.values()].reduce((a, b) => a + b, 0)} units sold`,
    problems,
  );
}

/** How the till's storage refuses a sale, by the fault that causes it: the code, and what the cashier reads. */
export const STORAGE_REFUSALS = {
  diskFull: { code: "storage_full", text: DISK_FULL_TEXT },
  locked: { code: "busy", text: DATABASE_IN_USE_TEXT },
} as const satisfies Record<string, { code: HostErrorCode; text: string }>;

/** The day's refused sales: by the failure's code ("none" without one), then by the text shown. */
export type Refusals = Record<string, Record<string, number>>;

export const salesIn = (byText: Readonly<Record<string, number>> | undefined): number =>
  Object.values(byText ?? {}).reduce((a, b) => a + b, 0);

/**
 * Every sale refused during the day was refused as a storage fault, with its clear French text.
 * How many sales each storage fault met is counted: a fault that met none (its till killed or
 * between customers meanwhile) proves nothing, and the report says so.
 */
export function checkRefusals(
  refusals: Readonly<Refusals>,
  injected: Readonly<Partial<Record<keyof typeof STORAGE_REFUSALS, number>>>,
): CheckResult {
  const problems: string[] = [];
  const kinds = Object.entries(STORAGE_REFUSALS) as [keyof typeof STORAGE_REFUSALS, { code: string; text: string }][];
  for (const [code, byText] of Object.entries(refusals)) {
    const fault = kinds.find(([, refusal]) => refusal.code === code)?.[1];
    for (const [message, count] of Object.entries(byText)) {
      if (message !== fault?.text) problems.push(`${count} sale(s) refused with "${message}" (${code})`);
    }
  }
  const met = kinds.map(
    ([kind, { code }]) => `${kind} ${injected[kind] ?? 0} time(s), ${salesIn(refusals[code])} sale(s) refused`,
  );
  return check("a full disk or a held database refuses the sale in plain French", met.join("; "), problems);
}

/** Every till's fiscal journal holds, and records each of the till's sales once, at its amount. */
export function checkFiscalJournal(tills: readonly TillEvidence[]): CheckResult {
  const problems: string[] = [];
  let records = 0;
  for (const till of tills) {
    if (till.fiscal.fault) problems.push(`till ${till.index}: journal ${till.fiscal.fault}`);
    records += till.fiscal.sales.length;
    const recorded = new Map<string, number[]>();
    for (const r of till.fiscal.sales) recorded.set(r.reference, [...(recorded.get(r.reference) ?? []), r.total]);
    for (const sale of till.sales) {
      const totals = recorded.get(sale.reference) ?? [];
      if (totals.length !== 1) problems.push(`till ${till.index}: ${sale.reference} has ${totals.length} sale records`);
      else if (!sameMoney(totals[0]!, sale.amount)) problems.push(`till ${till.index}: ${sale.reference} recorded at ${totals[0]} instead of ${sale.amount}`);
      recorded.delete(sale.reference);
    }
    for (const reference of recorded.keys()) problems.push(`till ${till.index}: ${reference} recorded but not stored`);
  }
  return check("each till's fiscal journal holds, one sale record per sale", `${records} sale records`, problems);
}

export function runChecks(
  initial: Readonly<Record<string, number>>,
  tills: readonly TillEvidence[],
  platform: PlatformEvidence,
): CheckResult[] {
  return [
    checkTillLedgers(tills),
    checkPlatform(tills, platform),
    checkNumbers(tills),
    checkOutbox(tills),
    checkStock(initial, tills, platform),
    checkFiscalJournal(tills),
  ];
}
