// The journal as tests read it back: every record of a chain, and the chain checked the way the
// host's verifier does (numbering, links, hashes), the hash recomputed here from its definition.
import { createHash } from "node:crypto";
import type { Database } from "../../bridge";
import { GENESIS_HASH } from "./journalStatement";

export interface JournalRow {
  company_id: string;
  device_code: string;
  seq: number;
  recorded_at: number;
  kind: string;
  body: string;
  prev_hash: string;
  hash: string;
}

export function journalRows(db: Database, companyId: string, deviceCode: string): Promise<JournalRow[]> {
  return db.select<JournalRow[]>(
    "SELECT company_id, device_code, seq, recorded_at, kind, body, prev_hash, hash FROM fiscal_journal " +
      "WHERE company_id = ? AND device_code = ? ORDER BY seq",
    [companyId, deviceCode],
  );
}

/** SHA-256 of the record's fields as one JSON array, numbers as integers, the body as a string. */
export function recordHash(r: Omit<JournalRow, "hash">): string {
  const text = JSON.stringify([r.seq, r.prev_hash, r.company_id, r.device_code, r.recorded_at, r.kind, r.body]);
  return createHash("sha256").update(text, "utf8").digest("hex");
}

/** The first fault of the chain, or null: numbered 1…N, each linked to the one before, each hash right. */
export function chainFault(chain: readonly JournalRow[]): string | null {
  let prev = GENESIS_HASH;
  for (const [i, r] of chain.entries()) {
    if (r.seq !== i + 1) return `record ${i + 1} numbered ${r.seq}`;
    if (r.prev_hash !== prev) return `record ${r.seq} not linked to the one before`;
    if (r.hash !== recordHash(r)) return `record ${r.seq}: hash ${r.hash}, expected ${recordHash(r)}`;
    prev = r.hash;
  }
  return null;
}

/** A device code of the test's own: records cannot be deleted, so each test starts its own chain. */
export const freshDeviceCode = (): string => `T${crypto.randomUUID().replace(/-/g, "").slice(0, 10).toUpperCase()}`;
