// The cash register's figures and request bodies, without a server.
import { describe, expect, it } from "vitest";
import { formatAmount } from "../../lib/format";
import { account } from "../checkout/test-support";
import {
  cashAccountsFor,
  closingBody,
  closingFigures,
  denominationLabel,
  enteredNumber,
  offeredReasons,
  openingBody,
  openSessionText,
  signedMoney,
  staleExpectedText,
  type Counts,
  type Denomination,
} from "./cash";

const XAF: Denomination[] = [
  { id: "d500", value: 500 },
  { id: "d1000", value: 1000 },
  { id: "d10000", value: 10000 },
];
const nbsp = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");

describe("typed counts", () => {
  it.each<[string | undefined, number]>([
    ["2", 2],
    [" 3 ", 3],
    ["2,5", 2.5],
    ["", 0],
    [undefined, 0],
    ["-4", 0],
    ["abc", 0],
    ["1e400", 0],
  ])("%j counts as %d", (text, expected) => {
    expect(enteredNumber(text)).toBe(expected);
  });
});

describe("a count field's name", () => {
  const amount = formatAmount(10000);
  it.each<[string, Denomination, string]>([
    ["the platform's name tells a coin from a note of the same value", { id: "p", value: 500, label: "Pièce de 500" }, "Pièce de 500"],
    ["the same value as a note", { id: "b", value: 500, label: "Billet de 500" }, "Billet de 500"],
    ["without a name, the value as an amount", { id: "x", value: 10000 }, `${amount} FCFA`],
    ["the platform's bare digits get the amount's groups", { id: "b", value: 10000, label: "Billet de 10000 FCFA" }, `Billet de ${amount} FCFA`],
    ["its ordinary spaces too", { id: "b", value: 10000, label: "Billet de 10 000 FCFA" }, `Billet de ${amount} FCFA`],
    ["and its dots", { id: "b", value: 10000, label: "Billet de 10.000" }, `Billet de ${amount}`],
    ["a decimal value in French", { id: "c", value: 0.5, label: "Pièce de 0.50 €" }, "Pièce de 0,5 €"],
    ["other numbers stay as named", { id: "b", value: 10000, label: "Billet 10000 (série 2002)" }, `Billet ${amount} (série 2002)`],
    ["a name without the value gets it", { id: "g", value: 10000, label: "Gros billet" }, `Gros billet (${amount} FCFA)`],
    ["a number that is not the value is not taken for it", { id: "g", value: 10000, label: "Billet 2" }, `Billet 2 (${amount} FCFA)`],
  ])("%s", (_case, denomination, text) => {
    expect(denominationLabel(denomination, "FCFA")).toBe(text);
  });

  it("groups thousands with the module's own separator", () => {
    expect(formatAmount(10000)).toMatch(/^10\D000$/);
    expect(denominationLabel({ id: "b", value: 10000, label: "Billet de 10000 FCFA" }, "FCFA")).not.toContain("10000");
  });
});

describe("the opening", () => {
  it.each<[string, Denomination[], Counts, string, Record<string, unknown>]>([
    [
      "500/1 000/10 000 counted 2/0/1: a float of 11 000 with the two counted pieces",
      XAF,
      { d500: "2", d1000: "0", d10000: "1" },
      "",
      {
        treasury_account_id: "tra_cash",
        balance_start: 11000,
        cash_count_details: [
          { denomination_id: "d500", quantity: 2 },
          { denomination_id: "d10000", quantity: 1 },
        ],
      },
    ],
    ["no denominations: a zero float and no details", [], {}, "", { treasury_account_id: "tra_cash", balance_start: 0 }],
    [
      "negative and non-numeric counts are 0; a zero float sends no details",
      XAF,
      { d500: "-2", d1000: "x" },
      "",
      { treasury_account_id: "tra_cash", balance_start: 0 },
    ],
    [
      "notes go trimmed inside metadata",
      XAF,
      { d1000: "3" },
      "  fond du matin  ",
      {
        treasury_account_id: "tra_cash",
        balance_start: 3000,
        cash_count_details: [{ denomination_id: "d1000", quantity: 3 }],
        metadata: { notes: "fond du matin" },
      },
    ],
    ["blank notes are not sent", [], {}, "   ", { treasury_account_id: "tra_cash", balance_start: 0 }],
  ])("%s", (_case, denominations, counts, notes, body) => {
    expect(openingBody({ accountId: "tra_cash", denominations, counts, notes })).toEqual(body);
  });

  it("offers the cash accounts of the shop and of no shop, whatever the type's case", () => {
    const accounts = [
      account({ id: "a", shopId: "shop_a", type: "cash" }),
      account({ id: "b", shopId: "shop_b", type: "cash" }),
      account({ id: "c", shopId: null, type: "Petty_CASH" }),
      account({ id: "d", shopId: "shop_a", type: "mobile_money" }),
      account({ id: "e", shopId: null, type: "bank" }),
    ];
    expect(cashAccountsFor(accounts, "shop_a").map((a) => a.id)).toEqual(["a", "c"]);
    expect(cashAccountsFor(accounts, null).map((a) => a.id)).toEqual(["c"]);
  });
});

describe("the closing", () => {
  const pieces = (counts: Counts, expected: number | null = 25000) => ({ expected, denominations: XAF, counts, amount: "" });
  const single = (amount: string, expected: number | null = 25000) => ({ expected, denominations: [], counts: {}, amount });

  it.each([
    { case: "counted 25 050 for 25 000: +50 in green, no reason", input: single("25050"), counted: 25050, difference: 50, reason: false, tone: "ok" },
    { case: "counted 24 940 for 25 000: -60 in amber, a reason", input: single("24940"), counted: 24940, difference: -60, reason: true, tone: "warning" },
    { case: "counted 24 950 for 25 000: -50, no reason", input: single("24950"), counted: 24950, difference: -50, reason: false, tone: "ok" },
    { case: "counted 25 050.5: over the threshold", input: single("25050.5"), counted: 25050.5, difference: 50.5, reason: true, tone: "warning" },
    { case: "no expected balance never asks for a reason", input: single("100", null), counted: 100, difference: 0, reason: false, tone: null },
    { case: "pieces: 2 × 10 000 + 5 × 1 000", input: pieces({ d10000: "2", d1000: "5" }), counted: 25000, difference: 0, reason: false, tone: "ok" },
    { case: "pieces far short", input: pieces({ d500: "1" }), counted: 500, difference: -24500, reason: true, tone: "warning" },
  ])("$case", ({ input, counted, difference, reason, tone }) => {
    expect(closingFigures(input)).toEqual({ counted, entered: true, difference, reasonRequired: reason, tone });
  });

  it.each([
    ["every count left at 0", pieces({ d500: "0", d1000: "", d10000: "-1" })],
    ["no count at all", pieces({})],
    ["an empty amount field", single("")],
  ])("%s: nothing entered, nothing to send, no difference shown", (_case, input) => {
    expect(closingFigures(input)).toMatchObject({ entered: false, tone: null });
  });

  it("an amount field holding 0 is something entered", () => {
    expect(closingFigures(single("0"))).toMatchObject({ entered: true, counted: 0, difference: -25000, reasonRequired: true });
  });

  it.each<[string, Parameters<typeof closingBody>[0], Record<string, unknown>]>([
    [
      "within the threshold: the count only, the chosen reason left out",
      { ...pieces({ d10000: "2", d1000: "5", d500: "0" }), reason: "counting_error", notes: "" },
      {
        balance_counted: 25000,
        cash_count_details: [
          { denomination_id: "d1000", quantity: 5 },
          { denomination_id: "d10000", quantity: 2 },
        ],
      },
    ],
    [
      "60 short: the reason and the trimmed notes",
      { ...single("24940"), reason: "change_error", notes: " rendu de monnaie " },
      { balance_counted: 24940, difference_reason: "change_error", notes: "rendu de monnaie" },
    ],
  ])("%s", (_case, input, body) => {
    expect(closingBody(input)).toEqual(body);
  });

  it("offers the server's reasons in order, never \"none\"", () => {
    expect(offeredReasons({ none: "Aucun écart", counting_error: "Erreur de comptage", other: "Autre" })).toEqual([
      { key: "counting_error", label: "Erreur de comptage" },
      { key: "other", label: "Autre" },
    ]);
  });

  it.each([
    [50, "+50 FCFA"],
    [-60, "-60 FCFA"],
    [0, "0 FCFA"],
  ])("the difference %d reads %s", (value, text) => {
    expect(nbsp(signedMoney(value, "FCFA"))).toBe(text);
  });
});

it("an expected balance that could not be refreshed says when it was had", () => {
  expect(nbsp(staleExpectedText(16000, new Date(2026, 11, 15, 9, 40).getTime(), "FCFA"))).toBe(
    "Solde attendu à 09:40, non actualisé : 16 000 FCFA",
  );
});

describe("the open session's line", () => {
  const opened = new Date(2026, 11, 15, 8, 5).toISOString();
  it.each([
    [{ id: "s", opened_at: opened, treasury_account: { label: "Caisse Akwa" }, balance_expected: 25000 }, "Caisse ouverte · Caisse Akwa · depuis 08:05 · attendu 25 000 FCFA"],
    [{ id: "s", opened_at: null, treasury_account: null, balance_expected: null }, "Caisse ouverte"],
    [{ id: "s", opened_at: "pas une date", treasury_account: { label: "" }, balance_expected: 0 }, "Caisse ouverte · attendu 0 FCFA"],
  ])("%j", (session, text) => {
    expect(nbsp(openSessionText(session, "FCFA"))).toBe(text);
  });
});
