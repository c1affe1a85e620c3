// The soak's report: what the day held and whether every check passed, as JSON and as text.
import { salesIn, type CheckResult, type Refusals } from "./checks";
import type { FaultKind, KillKind } from "./plan";

export interface Timing {
  p50: number;
  p95: number;
  max: number;
  samples: number;
}

export interface SoakReport {
  seed: number;
  tills: number;
  salesPlanned: number;
  salesStored: number;
  durationS: number;
  kills: Partial<Record<KillKind, number>>;
  faults: Partial<Record<FaultKind, number>>;
  /** Sales the till refused (full disk, locked database), by the failure's code and the message the cashier saw. */
  refusals: Refusals;
  maxPendingOnATill: number;
  /** From the end of the faults (network back) to nothing pending on any till. */
  recoveryMs: number;
  /** The sale's counter and transaction, as the checkout benchmark times them. */
  storeSaleMs: Timing;
  /** "Terminer" to the confirmation: the cart's last save, the storing and the screen's state. */
  finishSaleMs: Timing;
  checks: CheckResult[];
  passed: boolean;
}

export function percentile(values: readonly number[], p: number): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const at = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[at]!;
}

const timingText = (t: Timing) =>
  `p50 ${t.p50.toFixed(1)} ms, p95 ${t.p95.toFixed(1)} ms, max ${t.max.toFixed(1)} ms over ${t.samples} sales`;

export function reportText(r: SoakReport): string {
  const counts = (o: Record<string, number | undefined>) =>
    Object.entries(o)
      .map(([k, v]) => `${k} ${v ?? 0}`)
      .join(", ") || "none";
  const lines = [
    `soak: seed ${r.seed}, ${r.tills} tills, ${r.salesStored}/${r.salesPlanned} sales stored in ${r.durationS.toFixed(0)} s`,
    `kills: ${Object.values(r.kills).reduce((a, b) => a + (b ?? 0), 0)} (${counts(r.kills)})`,
    `faults: ${counts(r.faults)}`,
    `refused sales: ${counts(Object.fromEntries(Object.entries(r.refusals).map(([code, byText]) => [code, salesIn(byText)])))}`,
    `most operations pending on a till: ${r.maxPendingOnATill}`,
    `network back to nothing pending: ${r.recoveryMs} ms`,
    `storing a sale (counter and transaction): ${timingText(r.storeSaleMs)}`,
    `"Terminer" to the confirmation: ${timingText(r.finishSaleMs)}`,
    ...r.checks.map((c) => `${c.ok ? "PASS" : "FAIL"} ${c.name} (${c.counted})` + c.problems.slice(0, 20).map((p) => `\n     - ${p}`).join("")),
    r.passed ? "soak passed" : "soak FAILED",
  ];
  return lines.join("\n");
}
