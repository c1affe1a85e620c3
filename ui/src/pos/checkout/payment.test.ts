import { describe, expect, it } from "vitest";
import { memoryStorage } from "../../test/memoryStorage";
import {
  accountIcon,
  ADD_TENDER_LABEL,
  filterAccounts,
  FINISH_LABEL,
  LAST_USED_ACCOUNT_KEY_PREFIX,
  offeredAccounts,
  openPayment,
  parseAmount,
  paymentReducer,
  paymentView,
  preselectedAccount,
  pressMain,
  readLastUsedAccount,
  rememberAccount,
  removeTender,
  removeTenderLabel,
  wantsReceipt,
  type MainPress,
  type PaymentState,
} from "./payment";
import { account, cash, momo, tender } from "./test-support";
import type { PaymentEntry } from "./types";

const state = (extra: Partial<PaymentState> = {}): PaymentState => ({
  tenders: [],
  amountText: "10000",
  split: false,
  printReceipt: true,
  selectedAccountId: cash.id,
  ...extra,
});

function completed(press: MainPress) {
  if (press.kind !== "complete") throw new Error(`expected completion, got ${press.kind}`);
  return press.tenders;
}

function continued(press: MainPress) {
  if (press.kind !== "continue") throw new Error(`expected to continue, got ${press.kind}`);
  return press.state;
}

describe("accounts offered", () => {
  const shopOnly = account({ id: "a-s1", label: "Banque S1", type: "bank_transfer", shopId: "s1" });
  const otherShop = account({ id: "a-s2", label: "Caisse S2", shopId: "s2" });
  const all = [cash, shopOnly, otherShop, momo];

  it("are the shop's own accounts and those without a shop", () => {
    expect(offeredAccounts(all, "s1").map((a) => a.id)).toEqual([cash.id, shopOnly.id, momo.id]);
    expect(offeredAccounts(all, "s3").map((a) => a.id)).toEqual([cash.id, momo.id]);
    expect(offeredAccounts(all, null).map((a) => a.id)).toEqual([cash.id, momo.id]);
  });

  it.each<[string, string[]]>([
    ["", [cash.id, shopOnly.id, otherShop.id, momo.id]],
    ["  ", [cash.id, shopOnly.id, otherShop.id, momo.id]],
    ["orange", [momo.id]],
    ["MOBILE", [momo.id]],
    ["caisse", [cash.id, otherShop.id]],
    ["cash", [cash.id, otherShop.id]],
    ["banque s1", [shopOnly.id]],
    ["chèque", []],
  ])("searching %j keeps the accounts whose label or type contains it", (text, ids) => {
    expect(filterAccounts(all, text).map((a) => a.id)).toEqual(ids);
  });

  it("find a label whatever its accents", () => {
    const especes = account({ id: "e", label: "Espèces" });
    expect(filterAccounts([especes, momo], "especes")).toEqual([especes]);
  });

  it.each<[string, ReturnType<typeof accountIcon>]>([
    ["mobile_money", "phone"],
    ["Mobile Money", "phone"],
    ["card", "card"],
    ["CREDIT_CARD", "card"],
    ["bank_transfer", "bank"],
    ["Bank", "bank"],
    ["mobile_card", "phone"],
    ["card_bank", "card"],
    ["cash", "banknotes"],
    ["", "banknotes"],
  ])("type %j shows the %s icon", (type, icon) => {
    expect(accountIcon(type)).toBe(icon);
  });

  it("preselect the account used last when offered, else the first", () => {
    expect(preselectedAccount([cash, momo], momo.id)).toBe(momo);
    expect(preselectedAccount([cash, momo], "gone")).toBe(cash);
    expect(preselectedAccount([cash, momo], null)).toBe(cash);
    expect(preselectedAccount([], momo.id)).toBeNull();
  });

  it("remember the last account per company", () => {
    const storage = memoryStorage();
    rememberAccount("co1", momo.id, storage);
    expect(storage.getItem(LAST_USED_ACCOUNT_KEY_PREFIX + "co1")).toBe(momo.id);
    expect(storage.getItem("lastUsedTreasuryAccount_co1")).toBe(momo.id);
    expect(readLastUsedAccount("co1", storage)).toBe(momo.id);
    expect(readLastUsedAccount("co2", storage)).toBeNull();
  });
});

describe("opening the dialog", () => {
  it("holds the total, no tender, no split, receipt on, the preselected account", () => {
    expect(openPayment(10000, [cash, momo], momo.id)).toEqual({
      tenders: [],
      amountText: "10000",
      split: false,
      printReceipt: true,
      selectedAccountId: momo.id,
    });
    expect(openPayment(10000, [], null).selectedAccountId).toBeNull();
  });

  it("writes the total in full so that it reads back as the same amount", () => {
    const total = 0.1 + 0.2;
    const view = paymentView(openPayment(total, [cash], null), total);
    expect(view.entered).toBe(total);
    expect(view.remaining).toBe(total);
    expect(view.showSplitChoice).toBe(false);
  });
});

describe("the amount field", () => {
  it.each<[string, number]>([
    ["", 0],
    ["   ", 0],
    ["abc", 0],
    ["-500", 0],
    ["10000", 10000],
    ["7500.5", 7500.5],
    ["7500,5", 7500.5],
    ["1 500", 1500],
    ["1\u202f500,25", 1500.25],
  ])("reads %j as %d", (text, amount) => {
    expect(parseAmount(text)).toBe(amount);
  });
});

describe("derived values and the main button", () => {
  it.each<[string, Partial<PaymentState>, { label: string; enabled: boolean; split: boolean }]>([
    ["the total entered", {}, { label: FINISH_LABEL, enabled: true, split: false }],
    ["more than due", { amountText: "15000" }, { label: FINISH_LABEL, enabled: true, split: false }],
    ["less than due, split off", { amountText: "4000" }, { label: FINISH_LABEL, enabled: true, split: true }],
    ["less than due, split on", { amountText: "4000", split: true }, { label: ADD_TENDER_LABEL, enabled: true, split: true }],
    // The box stays ticked once the amount is typed back up to what is due.
    ["exactly due, split on", { split: true }, { label: FINISH_LABEL, enabled: true, split: false }],
    [
      "exactly what remains after a tender, split on",
      { amountText: "6000", split: true, tenders: [tender({ amount: 4000 })] },
      { label: FINISH_LABEL, enabled: true, split: false },
    ],
    ["nothing entered, no tender", { amountText: "" }, { label: FINISH_LABEL, enabled: false, split: false }],
    ["0 entered, no tender", { amountText: "0" }, { label: FINISH_LABEL, enabled: false, split: false }],
    [
      "nothing entered after a tender",
      { amountText: "", tenders: [tender({ amount: 4000, amountReceived: 4000 })] },
      { label: FINISH_LABEL, enabled: true, split: false },
    ],
    [
      "nothing entered after a tender, split still on",
      { amountText: "", split: true, tenders: [tender({ amount: 4000 })] },
      { label: ADD_TENDER_LABEL, enabled: true, split: false },
    ],
    ["no account selected", { selectedAccountId: null }, { label: FINISH_LABEL, enabled: false, split: false }],
  ])("%s", (_case, extra, expected) => {
    const view = paymentView(state(extra), 10000);
    expect({ label: view.mainLabel, enabled: view.mainEnabled, split: view.showSplitChoice }).toEqual(expected);
  });

  it("count what is paid, what remains and the change", () => {
    const s = state({ amountText: "7000", tenders: [tender({ amount: 4000 })] });
    expect(paymentView(s, 10000)).toMatchObject({ paid: 4000, remaining: 6000, entered: 7000, change: 1000 });
    expect(paymentView(state({ amountText: "500" }), 10000)).toMatchObject({ remaining: 10000, change: 0 });
    expect(paymentView(state({ tenders: [tender({ amount: 12000 })] }), 10000).remaining).toBe(0);
  });
});

describe("pressing the main button", () => {
  it("with the total in cash completes with one tender and no change", () => {
    const press = pressMain(openPayment(10000, [cash], null), 10000, cash);
    expect(completed(press)).toEqual([
      {
        treasuryAccountId: cash.id,
        treasuryAccountLabel: "Caisse principale",
        method: "cash",
        methodLabel: "Caisse principale",
        amount: 10000,
        amountReceived: 10000,
        changeAmount: 0,
        printReceipt: true,
      },
    ]);
    expect(press.rememberAccountId).toBe(cash.id);
  });

  it("with more than due applies what was due and gives the rest back", () => {
    const s = paymentReducer(openPayment(7500, [cash], null), { type: "amount", text: "10000" });
    expect(paymentView(s, 7500).change).toBe(2500);
    expect(completed(pressMain(s, 7500, cash))).toEqual([
      expect.objectContaining({ amount: 7500, amountReceived: 10000, changeAmount: 2500 }),
    ]);
  });

  it("with part of the total and the split choice on goes on with the rest on another account", () => {
    let s = openPayment(10000, [cash, momo], null);
    s = paymentReducer(s, { type: "amount", text: "4000" });
    s = paymentReducer(s, { type: "split", on: true });
    const first = pressMain(s, 10000, cash);
    expect(first.rememberAccountId).toBe(cash.id);
    s = continued(first);
    expect(s).toMatchObject({ split: false, amountText: "6000", selectedAccountId: cash.id });
    expect(s.tenders).toEqual([expect.objectContaining({ treasuryAccountId: cash.id, amount: 4000, changeAmount: 0 })]);
    expect(paymentView(s, 10000)).toMatchObject({ paid: 4000, remaining: 6000, entered: 6000 });

    s = paymentReducer(s, { type: "select", accountId: momo.id });
    const second = pressMain(s, 10000, momo);
    expect(second.rememberAccountId).toBe(momo.id);
    expect(completed(second)).toEqual([
      expect.objectContaining({ treasuryAccountId: cash.id, amount: 4000 }),
      expect.objectContaining({ treasuryAccountId: momo.id, method: "mobile_money", methodLabel: "Orange Money", amount: 6000 }),
    ]);
  });

  it.each<[string, PaymentEntry[], string, string]>([
    ["the total, no tender yet", [], "4000", "10000"],
    ["what remains after a tender", [tender({ amount: 4000 })], "2000", "6 000"],
  ])("with split ticked, then exactly %s typed, finishes the sale", (_case, taken, part, exact) => {
    let s = state({ tenders: taken });
    s = paymentReducer(s, { type: "amount", text: part });
    s = paymentReducer(s, { type: "split", on: true });
    s = paymentReducer(s, { type: "amount", text: exact });
    expect(s.split).toBe(true);
    expect(completed(pressMain(s, 10000, momo))).toEqual([
      ...taken,
      expect.objectContaining({ treasuryAccountId: momo.id, amount: parseAmount(exact), changeAmount: 0 }),
    ]);
  });

  it("with part of the total and the split choice off completes as a partial payment", () => {
    const s = paymentReducer(openPayment(10000, [cash], null), { type: "amount", text: "4000" });
    expect(completed(pressMain(s, 10000, cash))).toEqual([
      expect.objectContaining({ amount: 4000, amountReceived: 4000, changeAmount: 0 }),
    ]);
  });

  it("with nothing entered completes with the tenders taken so far and remembers nothing", () => {
    const taken = [tender({ amount: 4000 })];
    const press = pressMain(state({ amountText: "", tenders: taken }), 10000, momo);
    expect(completed(press)).toEqual(taken);
    expect(press.rememberAccountId).toBeNull();
  });

  it("while disabled changes nothing", () => {
    const empty = state({ amountText: "" });
    expect(pressMain(empty, 10000, cash)).toEqual({ kind: "continue", state: empty, rememberAccountId: null });
    const noAccount = state({ selectedAccountId: null });
    expect(pressMain(noAccount, 10000, null)).toEqual({ kind: "continue", state: noAccount, rememberAccountId: null });
  });

  it("records the print choice on the tender", () => {
    const s = paymentReducer(state(), { type: "print", on: false });
    const tenders = completed(pressMain(s, 10000, cash));
    expect(tenders[0]?.printReceipt).toBe(false);
    expect(wantsReceipt(tenders)).toBe(false);
    expect(wantsReceipt([...tenders, tender({ printReceipt: true })])).toBe(true);
  });
});

describe("removing a tender", () => {
  const taken = [
    tender({ treasuryAccountId: cash.id, amount: 3000 }),
    tender({ treasuryAccountId: momo.id, treasuryAccountLabel: "Orange Money", amount: 2000 }),
  ];

  it("drops it and puts what remains due in the amount field", () => {
    const s = removeTender(state({ tenders: taken, amountText: "1" }), 0, 10000);
    expect(s.tenders).toEqual([taken[1]]);
    expect(s.amountText).toBe("8000");
    expect(paymentReducer(state({ tenders: taken }), { type: "remove", index: 1, total: 10000 }).amountText).toBe("7000");
  });

  it("ignores an index out of the list", () => {
    const s = state({ tenders: taken });
    expect(removeTender(s, 2, 10000)).toBe(s);
    expect(removeTender(s, -1, 10000)).toBe(s);
  });

  it("is labelled with the account", () => {
    expect(removeTenderLabel(taken[1]!)).toBe("Retirer le paiement Orange Money");
  });
});
