// The texts of what has not reached the platform, as the panel and the sign-out warning say them.
import { formatAmount, formatWait } from "../lib/format";
import type { UnsentCount, UnsentOperation } from "./unsent";

const KINDS: [string, string, string][] = [
  ["orders", "vente", "ventes"],
  ["payments", "paiement", "paiements"],
  ["customers", "client", "clients"],
];

/** "2 ventes · 3 paiements · 1 client" for the waiting operations; "Rien n'attend." when none. */
export function waitingText(pending: readonly UnsentOperation[]): string {
  const count = (entity: string) => pending.filter((op) => op.entity === entity).length;
  const parts = KINDS.map(([entity, one, many]) => [count(entity), one, many] as const)
    .filter(([n]) => n > 0)
    .map(([n, one, many]) => `${n} ${n === 1 ? one : many}`);
  const others = pending.filter((op) => !KINDS.some(([entity]) => entity === op.entity)).length;
  if (others > 0) parts.push(`${others} ${others === 1 ? "autre opération" : "autres opérations"}`);
  return parts.length > 0 ? parts.join(" · ") : "Rien n'attend.";
}

/** "En attente de la connexion de Boutique Awa" for another company's operations. */
export function waitingForCompanyText(company: string): string {
  return `En attente de la connexion de ${company}`;
}

/** "La plus ancienne attend depuis 2 h."; null when nothing waits. */
export function oldestText(oldestPendingAt: number | null, now: number): string | null {
  if (oldestPendingAt === null) return null;
  return `La plus ancienne attend depuis ${formatWait(Math.max(0, now - oldestPendingAt))}.`;
}

// As a sentence names them: "la vente T1-0007", "le paiement de la vente T1-0007".
const NAMED: Record<string, string> = { orders: "la vente", payments: "le paiement de la vente", customers: "le client" };

/** What was refused, for the message bar: one operation named (a sale first) with its reason. */
export function refusedText(refused: readonly { entity: string; label: string; reason: string }[]): string {
  const named = refused.find((op) => op.entity === "orders") ?? refused[0];
  if (!named) return "";
  const what = `${NAMED[named.entity] ?? "l'opération"} ${named.label}`;
  const count = refused.length > 1 ? `${refused.length} opérations, dont ` : "";
  return `La plateforme a refusé ${count}${what} : ${named.reason}`;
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

/**
 * Why signing out is worth a second thought, and what becomes of what was not sent: it stays on
 * this device (the sign-out and a company change keep the outbox) and leaves with the next sync
 * of the same company; another company's session is refused by the platform for them.
 */
export function signOutWarning({ sales, operations }: UnsentCount): { title: string; lines: string[] } {
  const others = operations - sales;
  const what =
    sales > 0
      ? `${sales} ${sales === 1 ? "vente n'a" : "ventes n'ont"} pas encore été ${sales === 1 ? "reçue" : "reçues"} par la plateforme`
      : `${others} ${others === 1 ? "opération n'a" : "opérations n'ont"} pas encore été ${others === 1 ? "reçue" : "reçues"} par la plateforme`;
  const extra = sales > 0 && others > 0 ? ` (et ${others} ${others === 1 ? "autre opération" : "autres opérations"})` : "";
  return {
    title: sales > 0 ? "Ventes non envoyées" : "Opérations non envoyées",
    lines: [
      `${what}${extra}.`,
      "Elles restent enregistrées sur cet appareil et partiront à la prochaine synchronisation, " +
        "quand cette même entreprise sera de nouveau connectée ici.",
      "Si une autre entreprise se connecte sur cet appareil, elles attendront dans « Envoi vers la plateforme » " +
        "le retour de cette entreprise.",
    ],
  };
}
