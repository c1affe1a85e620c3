// What the history shows of an order: badges, the summary line, amounts and the notice.
import { describe, expect, it } from "vitest";
import {
  historyNotice,
  lineLabel,
  lineTotal,
  orderCurrency,
  orderLine,
  orderMoney,
  paymentBadge,
  sourceBadge,
  syncBadge,
} from "./display";
import { orderSummary, shop } from "./test-support";

const NNBSP = "\u202f";

describe("badges", () => {
  it.each<[string | null, string]>([
    ["POS", "Caisse"],
    ["pos", "Caisse"],
    ["online", "En ligne"],
    ["Website", "En ligne"],
    ["WEB", "En ligne"],
    ["shop", "En ligne"],
    ["Online", "En ligne"],
    ["", "En ligne"],
    ["  ", "En ligne"],
    [null, "En ligne"],
    ["marketplace", "marketplace"],
    ["Téléphone", "Téléphone"],
  ])("source %j → %j", (source, badge) => {
    expect(sourceBadge(source)).toBe(badge);
  });

  it.each<[string, string | null]>([
    ["synced", null],
    ["pending", "À synchroniser"],
    ["error", "Erreur d'envoi"],
    ["", "À synchroniser"],
  ])("sync status %j → %j", (status, badge) => {
    expect(syncBadge(status)).toBe(badge);
  });

  it.each<[string | null, string | null]>([
    ["paid", "Payée"],
    ["partially_paid", "Partielle"],
    ["unpaid", "Non payée"],
    ["refunded", "Non payée"],
    ["", null],
    [null, null],
  ])("billing status %j → %j", (status, badge) => {
    expect(paymentBadge(status)).toBe(badge);
  });
});

describe("summary line and amounts", () => {
  const shops = [shop("s1", "Akwa"), shop("s2", "Bonapriso", "Francs CFA")];

  it.each<[string, Parameters<typeof orderSummary>[0], boolean, string]>([
    ["a walk-in customer, one shop", {}, false, "05 mars, 14:30 · Client de passage"],
    ["the customer's name", { customerName: "Awa Diallo" }, false, "05 mars, 14:30 · Awa Diallo"],
    ["the shop when the company has several", { customerName: "Awa", shopId: "s2" }, true, "05 mars, 14:30 · Awa · Bonapriso"],
    ["no shop name for a shop not loaded", { shopId: "s9" }, true, "05 mars, 14:30 · Client de passage"],
  ])("%s", (_case, extra, severalShops, line) => {
    expect(orderLine(orderSummary(extra), shops, severalShops)).toBe(line);
  });

  it.each<[string, Parameters<typeof orderSummary>[0], string]>([
    ["the shop's display name", { shopId: "s2", currency: "XAF" }, "Francs CFA"],
    ["the order's currency for a shop not loaded", { shopId: "s9", currency: "EUR" }, "EUR"],
    ["nothing without either", { shopId: "s9", currency: null }, ""],
  ])("currency: %s", (_case, extra, currency) => {
    expect(orderCurrency(orderSummary(extra), shops)).toBe(currency);
  });

  it("shows an amount with its currency, or alone without one", () => {
    expect(orderMoney(12500, "FCFA")).toBe(`12${NNBSP}500 FCFA`);
    expect(orderMoney(12500, "")).toBe(`12${NNBSP}500`);
  });

  it.each<[{ title: string | null; price: number; quantity: number }, string, number]>([
    [{ title: "Ndolé", price: 2500, quantity: 2 }, "2 × Ndolé", 5000],
    [{ title: null, price: 1000, quantity: 1.5 }, "1,5 × Produit", 1500],
  ])("line %j", (line, label, total) => {
    expect(lineLabel(line)).toBe(label);
    expect(lineTotal(line)).toBe(total);
  });
});

describe("historyNotice", () => {
  const base = { loading: false, error: null, orders: [], ordersSearch: "" };
  it.each<[string, Partial<Parameters<typeof historyNotice>[0]>, string | null]>([
    ["loading without orders", { loading: true }, "Chargement de l'historique…"],
    ["loading over orders already shown", { loading: true, orders: [orderSummary()] }, null],
    ["no order at all", {}, "Aucune commande pour le moment."],
    ["no order for the search", { ordersSearch: "awa" }, "Aucune commande ne correspond à la recherche."],
    ["a blank search", { ordersSearch: "  " }, "Aucune commande pour le moment."],
    ["orders", { orders: [orderSummary()] }, null],
    ["a failure", { error: "Impossible de charger l'historique." }, "Impossible de charger l'historique."],
  ])("%s", (_case, extra, notice) => {
    expect(historyNotice({ ...base, ...extra })).toBe(notice);
  });
});
