// The texts of what has not reached the platform, as the panel and the sign-out warning say them.
import { formatAmount, formatWait } from "../lib/format";
import type { UnsentOperation, UnsentReport } from "./unsent";

const KINDS: [keyof UnsentReport["waiting"], string, string][] = [
  ["orders", "vente", "ventes"],
  ["payments", "paiement", "paiements"],
  ["customers", "client", "clients"],
  ["other", "autre opération", "autres opérations"],
];

/** "2 ventes · 3 paiements · 1 client"; "Rien n'attend." when the queue is empty. */
export function waitingText(waiting: UnsentReport["waiting"]): string {
  const parts = KINDS.filter(([key]) => waiting[key] > 0).map(
    ([key, one, many]) => `${waiting[key]} ${waiting[key] === 1 ? one : many}`,
  );
  return parts.length > 0 ? parts.join(" · ") : "Rien n'attend.";
}

/** "La plus ancienne attend depuis 2 h."; null when nothing waits. */
export function oldestText(oldestPendingAt: number | null, now: number): string | null {
  if (oldestPendingAt === null) return null;
  return `La plus ancienne attend depuis ${formatWait(Math.max(0, now - oldestPendingAt))}.`;
}

const KIND_LABELS: Record<string, string> = { orders: "Vente", payments: "Paiement", customers: "Client" };

/** "Vente T1-0007", "Paiement T1-0007", "Client Awa Diop". */
export function operationTitle(op: UnsentOperation): string {
  return `${KIND_LABELS[op.entity] ?? "Opération"} ${op.label}`;
}

/** "1 500 XOF"; "" for an operation without amount. */
export function operationAmount(op: UnsentOperation): string {
  if (op.amount === null) return "";
  return op.currency ? `${formatAmount(op.amount)} ${op.currency}` : formatAmount(op.amount);
}

/** What a retry tells the cashier. */
export function retriedText(count: number): string {
  if (count === 0) return "Cette opération n'est plus en échec.";
  return count === 1 ? "1 opération renvoyée : elle part avec la prochaine synchronisation." : `${count} opérations renvoyées : elles partent avec la prochaine synchronisation.`;
}
