// Closings by period over the fiscal journal. A Z closes every sale record of the till not yet in
// a Z, whatever the day: (previous Z's to_seq, journal's last seq]. Its figures are summed from the
// journal itself, signed, and stored in one batch with its own journal record; the table's trigger
// refuses a Z that a record overtook, and the Z is then read again. Month and year closings sum the
// Zs whose end falls in them, once that period is over.
import type { BatchStatement, Database } from "../../bridge";
import { canonicalJson } from "../journal/canonicalJson";
import type { Signed } from "../journal/journalCommands";
import { journalStatement, type JournalKind } from "../journal/journalStatement";

type Row = Record<string, unknown>;

export type ClosingKind = "Z" | "month" | "year";
export type Sign = (text: string) => Promise<Signed>;

/** The till whose journal is closed, and the shop name its closings carry. */
export interface Till {
  companyId: string;
  deviceCode: string;
  shopName: string;
}

export interface RateTotal {
  name: string;
  rate: number | null;
  base: number;
  amount: number;
}

export interface TenderTotal {
  method: string;
  label: string;
  amount: number;
}

/** The object whose canonical text is signed and stored (field names as the journal keeps them). */
export interface ClosingText {
  kind: ClosingKind;
  number: number;
  company_id: string;
  till: string;
  shop_name: string;
  /** null for a Z; "YYYY-MM" or "YYYY". */
  period_key: string | null;
  from_seq: number;
  to_seq: number;
  /** Unix ms; null for the till's first Z. */
  from: number | null;
  to: number;
  sales_count: number;
  total: number;
  by_rate: RateTotal[];
  by_tender: TenderTotal[];
  grand_total: number;
  /** Month and year: the Zs summed. */
  z_numbers?: number[];
}

export interface StoredClosing {
  closing: ClosingText;
  /** The exact text signed. */
  text: string;
  signature: string;
  /** Base64 public key of the signature, from the closing's journal record; null if unread. */
  publicKey: string | null;
  closedAt: number;
}

/** The sale records of a range of the journal, summed. */
export interface PeriodFigures {
  fromSeq: number;
  toSeq: number;
  salesCount: number;
  total: number;
  byRate: RateTotal[];
  byTender: TenderTotal[];
  firstReference: string | null;
  lastReference: string | null;
}

const KIND_RECORD: Record<ClosingKind, JournalKind> = { Z: "z_closing", month: "month_closing", year: "year_closing" };

const num = (v: unknown): number => {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};
const textOrNull = (v: unknown): string | null => (v === null || v === undefined || v === "" ? null : String(v));

// ?1 company, ?2 device, ?3 from_seq (excluded), ?4 to_seq (included).
const SALES = "FROM fiscal_journal j WHERE j.company_id = ?1 AND j.device_code = ?2 AND j.kind = 'sale' AND j.seq > ?3 AND j.seq <= ?4";

const TOTALS_SQL =
  "SELECT COUNT(*) AS sales, TOTAL(json_extract(j.body, '$.total')) AS total, " +
  "(SELECT json_extract(j.body, '$.reference') " + SALES + " ORDER BY j.seq LIMIT 1) AS first_reference, " +
  "(SELECT json_extract(j.body, '$.reference') " + SALES + " ORDER BY j.seq DESC LIMIT 1) AS last_reference " + SALES;

// Listed in the order first charged or tendered in the period.
const RATES_SQL =
  "SELECT json_extract(r.value, '$.name') AS name, json_extract(r.value, '$.rate') AS rate, " +
  "TOTAL(json_extract(r.value, '$.base')) AS base, TOTAL(json_extract(r.value, '$.amount')) AS amount " +
  "FROM fiscal_journal j, json_each(j.body, '$.by_rate') r WHERE j.company_id = ?1 AND j.device_code = ?2 AND j.kind = 'sale' " +
  "AND j.seq > ?3 AND j.seq <= ?4 GROUP BY 1, 2 ORDER BY MIN(j.seq * 1000 + r.key)";

const TENDERS_SQL =
  "SELECT json_extract(p.value, '$.method') AS method, json_extract(p.value, '$.label') AS label, " +
  "TOTAL(json_extract(p.value, '$.amount')) AS amount " +
  "FROM fiscal_journal j, json_each(j.body, '$.payments') p WHERE j.company_id = ?1 AND j.device_code = ?2 AND j.kind = 'sale' " +
  "AND j.seq > ?3 AND j.seq <= ?4 GROUP BY 1, 2 ORDER BY MIN(j.seq * 1000 + p.key)";

const LAST_SEQ_SQL = "SELECT COALESCE(MAX(seq), 0) AS seq FROM fiscal_journal WHERE company_id = ? AND device_code = ?";

/** The sum of the sale records with fromSeq < seq <= toSeq. */
export async function readPeriodFigures(db: Database, till: Pick<Till, "companyId" | "deviceCode">, fromSeq: number, toSeq: number): Promise<PeriodFigures> {
  const values = [till.companyId, till.deviceCode, fromSeq, toSeq];
  const [[totals = {}], rates, tenders] = await Promise.all([
    db.select<Row[]>(TOTALS_SQL, values),
    db.select<Row[]>(RATES_SQL, values),
    db.select<Row[]>(TENDERS_SQL, values),
  ]);
  return {
    fromSeq,
    toSeq,
    salesCount: num(totals.sales),
    total: num(totals.total),
    byRate: rates.map((r) => ({ name: String(r.name ?? ""), rate: r.rate === null || r.rate === undefined ? null : num(r.rate), base: num(r.base), amount: num(r.amount) })),
    byTender: tenders.map((t) => ({ method: String(t.method ?? ""), label: String(t.label ?? ""), amount: num(t.amount) })),
    firstReference: textOrNull(totals.first_reference),
    lastReference: textOrNull(totals.last_reference),
  };
}

export async function lastJournalSeq(db: Database, till: Pick<Till, "companyId" | "deviceCode">): Promise<number> {
  const [row] = await db.select<Row[]>(LAST_SEQ_SQL, [till.companyId, till.deviceCode]);
  return num(row?.seq);
}

// The public key sits in the closing's own journal record: the record that follows the Z's range
// for a Z; for month and year, the record whose body holds the very closing text.
const CLOSINGS_SQL =
  "SELECT c.closing, c.signature, c.closed_at, (SELECT json_extract(j.body, '$.public_key') FROM fiscal_journal j " +
  "WHERE j.company_id = c.company_id AND j.device_code = c.device_code AND j.kind = CASE c.kind WHEN 'Z' THEN 'z_closing' " +
  "WHEN 'month' THEN 'month_closing' ELSE 'year_closing' END AND json_extract(j.body, '$.closing') = c.closing LIMIT 1) AS public_key " +
  "FROM pos_closings c WHERE c.company_id = ? AND c.device_code = ? AND c.kind = ?";

function storedOf(row: Row): StoredClosing {
  const text = String(row.closing);
  return {
    closing: JSON.parse(text) as ClosingText,
    text,
    signature: String(row.signature),
    publicKey: textOrNull(row.public_key),
    closedAt: num(row.closed_at),
  };
}

/** The till's closings of a kind, newest first. */
export async function listClosings(db: Database, till: Pick<Till, "companyId" | "deviceCode">, kind: ClosingKind): Promise<StoredClosing[]> {
  const rows = await db.select<Row[]>(CLOSINGS_SQL + " ORDER BY c.number DESC", [till.companyId, till.deviceCode, kind]);
  return rows.map(storedOf);
}

export async function lastZ(db: Database, till: Pick<Till, "companyId" | "deviceCode">): Promise<StoredClosing | null> {
  const rows = await db.select<Row[]>(CLOSINGS_SQL + " ORDER BY c.number DESC LIMIT 1", [till.companyId, till.deviceCode, "Z"]);
  return rows[0] ? storedOf(rows[0]) : null;
}

async function nextNumber(db: Database, till: Till, kind: ClosingKind): Promise<number> {
  const [row] = await db.select<Row[]>(
    "SELECT COALESCE(MAX(number), 0) + 1 AS n FROM pos_closings WHERE company_id = ? AND device_code = ? AND kind = ?",
    [till.companyId, till.deviceCode, kind],
  );
  return num(row?.n);
}

// Where the period's sales stand with the platform, as the day report says it: 'error' when the
// platform refused the order or one of its tenders, 'pending' while any of it waits to be sent.
const TALLIES_SQL =
  "WITH sold AS (SELECT o.id, o.amount, o._sync_status FROM fiscal_journal j JOIN orders o ON o.id = json_extract(j.body, '$.order_id') " +
  "WHERE j.company_id = ?1 AND j.device_code = ?2 AND j.kind = 'sale' AND j.seq > ?3 AND j.seq <= ?4), " +
  "states AS (SELECT amount, CASE " +
  "WHEN _sync_status = 'error' OR EXISTS (SELECT 1 FROM payments p WHERE p.order_id = sold.id AND p._deleted = 0 AND p._sync_status = 'error') THEN 'error' " +
  "WHEN _sync_status <> 'synced' OR EXISTS (SELECT 1 FROM payments p WHERE p.order_id = sold.id AND p._deleted = 0 AND p._sync_status <> 'synced') THEN 'pending' " +
  "END AS state FROM sold) " +
  "SELECT TOTAL(state = 'pending') AS unsent_count, TOTAL(CASE WHEN state = 'pending' THEN amount END) AS unsent_amount, " +
  "TOTAL(state = 'error') AS failed_count, TOTAL(CASE WHEN state = 'error' THEN amount END) AS failed_amount FROM states";

export interface SyncTallies {
  unsent: { count: number; amount: number };
  failed: { count: number; amount: number };
}

/** The sales of a range of the journal not yet sent, and those the platform refused. */
export async function readSyncTallies(db: Database, till: Pick<Till, "companyId" | "deviceCode">, fromSeq: number, toSeq: number): Promise<SyncTallies> {
  const [row = {}] = await db.select<Row[]>(TALLIES_SQL, [till.companyId, till.deviceCode, fromSeq, toSeq]);
  return {
    unsent: { count: num(row.unsent_count), amount: num(row.unsent_amount) },
    failed: { count: num(row.failed_count), amount: num(row.failed_amount) },
  };
}

/** The open period: the sale records after the last Z, up to the journal's last record. */
export interface OpenPeriod {
  previous: StoredClosing | null;
  figures: PeriodFigures;
}

export async function readOpenPeriod(db: Database, till: Pick<Till, "companyId" | "deviceCode">): Promise<OpenPeriod> {
  const previous = await lastZ(db, till);
  const to = await lastJournalSeq(db, till);
  return { previous, figures: await readPeriodFigures(db, till, previous?.closing.to_seq ?? 0, to) };
}

/** Both rows of a closing, for one batch. */
function closingStatements(till: Till, closing: ClosingText, text: string, signed: Signed, at: number): BatchStatement[] {
  return [
    {
      query:
        "INSERT INTO pos_closings (company_id, device_code, kind, number, period_key, from_seq, to_seq, closed_at, closing, signature) " +
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      values: [till.companyId, till.deviceCode, closing.kind, closing.number, closing.period_key, closing.from_seq, closing.to_seq, at, text, signed.signature],
    },
    journalStatement({
      companyId: till.companyId,
      deviceCode: till.deviceCode,
      kind: KIND_RECORD[closing.kind],
      recordedAt: at,
      body: { closing: text, signature: signed.signature, public_key: signed.publicKey },
    }),
  ];
}

export interface ClosingDeps {
  sign: Sign;
  now?: () => number;
  /** How many times a Z overtaken by a record is read again before giving up. */
  attempts?: number;
}

export type ZOutcome =
  | { code: "closed"; stored: StoredClosing; fingerprint: string }
  | { code: "empty" };

export const Z_OVERTAKEN = "La clôture n'a pas pu être enregistrée : des ventes arrivaient sans cesse. Réessayez.";

/** Closes the open period with the figures of the very transaction that stores the Z. */
export async function closeZ(db: Database, till: Till, deps: ClosingDeps): Promise<ZOutcome> {
  const now = deps.now ?? Date.now;
  const attempts = deps.attempts ?? 5;
  for (let attempt = 1; ; attempt++) {
    const { previous, figures } = await readOpenPeriod(db, till);
    if (figures.salesCount === 0) return { code: "empty" };
    const at = now();
    const closing: ClosingText = {
      kind: "Z",
      number: (previous?.closing.number ?? 0) + 1,
      company_id: till.companyId,
      till: till.deviceCode,
      shop_name: till.shopName,
      period_key: null,
      from_seq: figures.fromSeq,
      to_seq: figures.toSeq,
      from: previous?.closing.to ?? null,
      to: at,
      sales_count: figures.salesCount,
      total: figures.total,
      by_rate: figures.byRate,
      by_tender: figures.byTender,
      grand_total: (previous?.closing.grand_total ?? 0) + figures.total,
    };
    const text = canonicalJson(closing);
    const signed = await deps.sign(text);
    try {
      await db.executeBatch(closingStatements(till, closing, text, signed, at));
      return { code: "closed", stored: { closing, text, signature: signed.signature, publicKey: signed.publicKey, closedAt: at }, fingerprint: signed.fingerprint };
    } catch (e) {
      // Refused as stale (a record or another Z came in between): read again. Any other failure,
      // or the same state read again, is the caller's to report.
      const overtaken =
        (await lastJournalSeq(db, till)) !== figures.toSeq || ((await lastZ(db, till))?.closing.number ?? 0) !== (previous?.closing.number ?? 0);
      if (!overtaken) throw e;
      if (attempt >= attempts) throw new Error(Z_OVERTAKEN);
    }
  }
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** The month ("YYYY-MM") or year ("YYYY") a time falls in, local time. */
export function periodKeyOf(kind: "month" | "year", ms: number): string {
  const d = new Date(ms);
  return kind === "year" ? pad(d.getFullYear(), 4) : `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}`;
}

/** [start, end) of a month or year key, local time; null for a key that is not one. */
export function periodRange(kind: "month" | "year", key: string): { from: number; to: number } | null {
  const m = (kind === "year" ? /^(\d{4})$/ : /^(\d{4})-(\d{2})$/).exec(key);
  if (!m) return null;
  const y = Number(m[1]);
  if (kind === "year") return { from: new Date(y, 0, 1).getTime(), to: new Date(y + 1, 0, 1).getTime() };
  const mo = Number(m[2]);
  if (mo < 1 || mo > 12) return null;
  return { from: new Date(y, mo - 1, 1).getTime(), to: new Date(y, mo, 1).getTime() };
}

export interface DuePeriod {
  kind: "month" | "year";
  key: string;
}

/** Months and years that hold Zs, have ended, and have no closing yet: the months oldest first, then the years. */
export async function duePeriods(db: Database, till: Pick<Till, "companyId" | "deviceCode">, now: number): Promise<DuePeriod[]> {
  const zs = await listClosings(db, till, "Z");
  const due: DuePeriod[] = [];
  for (const kind of ["month", "year"] as const) {
    const closed = new Set((await listClosings(db, till, kind)).map((c) => c.closing.period_key));
    const keys = [...new Set(zs.map((z) => periodKeyOf(kind, z.closing.to)))].sort();
    for (const key of keys) {
      const range = periodRange(kind, key);
      if (range !== null && now >= range.to && !closed.has(key)) due.push({ kind, key });
    }
  }
  return due;
}

/** Sums a month's or year's Zs into its closing; null when it has no Z, is not over, or is closed already. */
export async function closePeriod(db: Database, till: Till, period: DuePeriod, deps: ClosingDeps): Promise<{ stored: StoredClosing; fingerprint: string } | null> {
  const at = (deps.now ?? Date.now)();
  const range = periodRange(period.kind, period.key);
  if (range === null || at < range.to) return null;
  if ((await listClosings(db, till, period.kind)).some((c) => c.closing.period_key === period.key)) return null;
  const zs = (await listClosings(db, till, "Z"))
    .filter((z) => z.closing.to >= range.from && z.closing.to < range.to)
    .sort((a, b) => a.closing.number - b.closing.number);
  if (zs.length === 0) return null;
  const first = (zs[0] as StoredClosing).closing;
  const last = (zs[zs.length - 1] as StoredClosing).closing;
  const closing: ClosingText = {
    kind: period.kind,
    number: await nextNumber(db, till, period.kind),
    company_id: till.companyId,
    till: till.deviceCode,
    shop_name: till.shopName,
    period_key: period.key,
    from_seq: first.from_seq,
    to_seq: last.to_seq,
    from: first.from,
    to: last.to,
    sales_count: zs.reduce((n, z) => n + z.closing.sales_count, 0),
    total: zs.reduce((n, z) => n + z.closing.total, 0),
    by_rate: mergeTotals(zs.flatMap((z) => z.closing.by_rate), (r) => `${r.name}\u0000${r.rate}`, ["base", "amount"]),
    by_tender: mergeTotals(zs.flatMap((z) => z.closing.by_tender), (t) => `${t.method}\u0000${t.label}`, ["amount"]),
    grand_total: last.grand_total,
    z_numbers: zs.map((z) => z.closing.number),
  };
  const text = canonicalJson(closing);
  const signed = await deps.sign(text);
  await db.executeBatch(closingStatements(till, closing, text, signed, at));
  return { stored: { closing, text, signature: signed.signature, publicKey: signed.publicKey, closedAt: at }, fingerprint: signed.fingerprint };
}

/** Entries with the same key added up, in the order first met. */
function mergeTotals<T>(entries: T[], keyOf: (entry: T) => string, fields: (keyof T)[]): T[] {
  const merged = new Map<string, T>();
  for (const entry of entries) {
    const key = keyOf(entry);
    const seen = merged.get(key);
    if (seen === undefined) merged.set(key, { ...entry });
    else for (const field of fields) (seen as Record<keyof T, number>)[field] += entry[field] as number;
  }
  return [...merged.values()];
}
