// What a till's cashier meant to sell and what became of it, one JSON line per event in a file
// the till's process appends to. It outlives the process: after a kill, the restarted till reads
// it to finish the sale that was under way, and the checks read it to know every sale rung up.
import { appendFileSync, existsSync, readFileSync } from "node:fs";
import type { HostErrorCode } from "../bridge/errors";
import type { PaymentEntry } from "../pos/checkout/types";

export interface IntentLine {
  variantId: string;
  quantity: number;
  price: number;
}

export interface IntentTender {
  accountId: string;
  amount: number;
}

/** Written once the cart is final and saved, just before "Terminer". */
export interface SaleIntent {
  kind: "intent";
  n: number;
  lines: IntentLine[];
  total: number;
  tenders: IntentTender[];
  /** The tenders as the payment dialog made them, to press "Terminer" again after a restart. */
  payment: PaymentEntry[];
  customerId: string | null;
  /** Whether the cart was in the database when rung up (a full disk may have refused its save). */
  saved: boolean;
}

export type JournalEntry =
  | SaleIntent
  /** completeSale answered: the sale is stored under `reference`, in `ms`. */
  | { kind: "stored"; n: number; reference: string; ms: number }
  /** completeSale refused it with `message` (a host failure's `code`, or null); the cart stays for another try. */
  | { kind: "refused"; n: number; code: HostErrorCode | null; message: string }
  /** The till died during the sale; after the restart the sale was found stored as `reference`. */
  | { kind: "found"; n: number; reference: string }
  /** The till died during the sale and, after the restart, found neither the sale nor its cart. */
  | { kind: "lost"; n: number }
  /** As lost, but its cart had never been saved and no sale was confirmed: rung up again anew. */
  | { kind: "abandoned"; n: number };

export function appendEntry(file: string, entry: JournalEntry): void {
  appendFileSync(file, JSON.stringify(entry) + "\n", { mode: 0o600 });
}

/** Every whole entry; a last line torn by a kill is left out. */
export function readJournal(file: string): JournalEntry[] {
  if (!existsSync(file)) return [];
  const entries: JournalEntry[] = [];
  for (const line of readFileSync(file, "utf8").split("\n")) {
    if (line.trim() === "") continue;
    try {
      entries.push(JSON.parse(line) as JournalEntry);
    } catch {
      // torn by the kill
    }
  }
  return entries;
}

export interface JournalSummary {
  intents: SaleIntent[];
  /** The reference each intent ended up stored under; missing while it is not. */
  references: Map<number, string>;
  lost: number[];
  abandoned: number[];
  refusals: { n: number; code: HostErrorCode | null; message: string }[];
  storeMs: number[];
  /** The intent rung up but neither stored nor lost: the sale under way when the till died. */
  open: SaleIntent | null;
}

export function summarize(entries: readonly JournalEntry[]): JournalSummary {
  const intents = new Map<number, SaleIntent>();
  const references = new Map<number, string>();
  const lost: number[] = [];
  const abandoned: number[] = [];
  const refusals: JournalSummary["refusals"] = [];
  const storeMs: number[] = [];
  for (const entry of entries) {
    switch (entry.kind) {
      case "intent":
        intents.set(entry.n, entry);
        break;
      case "stored":
        references.set(entry.n, entry.reference);
        storeMs.push(entry.ms);
        break;
      case "found":
        references.set(entry.n, entry.reference);
        break;
      case "refused":
        refusals.push({ n: entry.n, code: entry.code, message: entry.message });
        break;
      case "lost":
        lost.push(entry.n);
        break;
      case "abandoned":
        abandoned.push(entry.n);
        break;
    }
  }
  const list = [...intents.values()].sort((a, b) => a.n - b.n);
  const open = list.find((i) => !references.has(i.n) && !lost.includes(i.n) && !abandoned.includes(i.n)) ?? null;
  return { intents: list, references, lost, abandoned, refusals, storeMs, open };
}
