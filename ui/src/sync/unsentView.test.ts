import { describe, expect, it } from "vitest";
import type { UnsentOperation } from "./unsent";
import { oldestText, operationAmount, operationTitle, refusedText, retriedText, signOutWarning, waitingText } from "./unsentView";

const op = (fields: Partial<UnsentOperation>): UnsentOperation => ({
  opId: "op", entity: "orders", entityId: "ord", opType: "create", status: "failed", createdAt: 0, error: null,
  label: "T1-0007", amount: null, currency: null, payload: null, companyId: null, ...fields,
});

describe("unsent texts", () => {
  it.each<[Partial<Record<"orders" | "payments" | "customers" | "other", number>>, string]>([
    [{}, "Rien n'attend."],
    [{ orders: 1 }, "1 vente"],
    [{ orders: 2, payments: 3, customers: 1 }, "2 ventes · 3 paiements · 1 client"],
    [{ customers: 2, other: 1 }, "2 clients · 1 autre opération"],
  ])("waiting %o → %s", (counts, text) => {
    const pending = Object.entries(counts).flatMap(([kind, n]) =>
      Array.from({ length: n }, () => op({ status: "pending", entity: kind === "other" ? "products" : kind })),
    );
    expect(waitingText(pending)).toBe(text);
  });

  it("dates the oldest, a clock set back counting as nothing", () => {
    expect(oldestText(null, 10)).toBeNull();
    expect(oldestText(0, 2 * 3_600_000 + 5)).toBe("La plus ancienne attend depuis 2 h.");
    expect(oldestText(10_000, 0)).toBe("La plus ancienne attend depuis moins d'une minute.");
  });

  it("names each operation with its amount", () => {
    expect(operationTitle(op({}))).toBe("Vente T1-0007");
    expect(operationTitle(op({ entity: "customers", label: "Awa Diop" }))).toBe("Client Awa Diop");
    expect(operationTitle(op({ entity: "products" }))).toBe("Opération T1-0007");
    expect(operationAmount(op({ amount: 1500, currency: "XOF" }))).toBe("1\u202f500 XOF");
    expect(operationAmount(op({ amount: 750 }))).toBe("750");
    expect(operationAmount(op({}))).toBe("");
  });

  it("says how many were sent again", () => {
    expect(retriedText(0)).toBe("Cette opération n'est plus en échec.");
    expect(retriedText(1)).toMatch(/^1 opération renvoyée/);
    expect(retriedText(3)).toMatch(/^3 opérations renvoyées/);
  });

  it.each<[number, number, string, string]>([
    [1, 1, "Ventes non envoyées", "1 vente n'a pas encore été reçue par la plateforme."],
    [3, 5, "Ventes non envoyées", "3 ventes n'ont pas encore été reçues par la plateforme (et 2 autres opérations)."],
    [2, 3, "Ventes non envoyées", "2 ventes n'ont pas encore été reçues par la plateforme (et 1 autre opération)."],
    [0, 2, "Opérations non envoyées", "2 opérations n'ont pas encore été reçues par la plateforme."],
  ])("warns of %i sales among %i operations", (sales, operations, title, first) => {
    const warning = signOutWarning({ sales, operations });
    expect(warning.title).toBe(title);
    expect(warning.lines[0]).toBe(first);
    expect(warning.lines).toHaveLength(3);
  });
});

describe("refusedText", () => {
  const refused = (entity: string, label: string, reason = "Refusé.") => ({ entity, label, reason });
  it.each([
    [[refused("orders", "T1-0007", "Stock insuffisant.")], "La plateforme a refusé la vente T1-0007 : Stock insuffisant."],
    [[refused("payments", "T1-0007")], "La plateforme a refusé le paiement de la vente T1-0007 : Refusé."],
    [[refused("customers", "Awa Diop")], "La plateforme a refusé le client Awa Diop : Refusé."],
    // The sale is named first, whatever came before it.
    [
      [refused("payments", "T1-0008", "Compte inconnu."), refused("orders", "T1-0009", "Boutique fermée.")],
      "La plateforme a refusé 2 opérations, dont la vente T1-0009 : Boutique fermée.",
    ],
    [[refused("products", "p-1")], "La plateforme a refusé l'opération p-1 : Refusé."],
  ])("%j", (list, text) => {
    expect(refusedText(list)).toBe(text);
  });
});
