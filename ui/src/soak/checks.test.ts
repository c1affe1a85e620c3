// The soak's checks on a small day: two tills, three sales. Each planted fault must be named.
import { describe, expect, it } from "vitest";
import { checkRefusals, runChecks, STORAGE_REFUSALS, type PlatformEvidence, type RecordedSale, type TillEvidence } from "./checks";
import { summarize, type JournalEntry, type SaleIntent } from "./journal";

const sale = (reference: string, over: Partial<RecordedSale> = {}): RecordedSale => ({
  id: `ord_${reference}`,
  reference,
  amount: 4300,
  customerId: null,
  lines: [
    { variantId: "var_a", quantity: 2, price: 1500 },
    { variantId: "var_b", quantity: 1, price: 1300 },
  ],
  payments: [
    { accountId: "tra_cash", amount: 3000 },
    { accountId: "tra_momo", amount: 1300 },
  ],
  ...over,
});

const intentOf = (n: number, s: RecordedSale): SaleIntent => ({
  kind: "intent",
  n,
  lines: s.lines,
  total: s.amount,
  tenders: s.payments,
  payment: [],
  customerId: s.customerId,
  saved: true,
});

const INITIAL = { var_a: 100, var_b: 50 };

const fiscalOf = (sales: RecordedSale[]) => ({ fault: null as string | null, sales: sales.map((s) => ({ reference: s.reference, total: s.amount })) });

function day() {
  const a1 = sale("#POS_AAAA_1");
  const a2 = sale("#POS_AAAA_2", { customerId: "cus_1", lines: [{ variantId: "var_a", quantity: 1, price: 1500 }], amount: 1500, payments: [{ accountId: "tra_cash", amount: 1500 }] });
  const b1 = sale("#POS_BBBB_1");
  const entries = (list: [number, RecordedSale][]): JournalEntry[] =>
    list.flatMap(([n, s]) => [intentOf(n, s), { kind: "stored", n, reference: s.reference, ms: 10 } as JournalEntry]);
  const stock = { var_a: 100 - 5, var_b: 50 - 2 };
  const tills: TillEvidence[] = [
    { index: 0, deviceCode: "AAAA", journal: summarize(entries([[1, a1], [2, a2]])), fiscal: fiscalOf([a1, a2]), sales: [a1, a2], outbox: [], counter: 2, stock: { ...stock } },
    { index: 1, deviceCode: "BBBB", journal: summarize(entries([[1, b1]])), fiscal: fiscalOf([b1]), sales: [b1], outbox: [], counter: 1, stock: { ...stock } },
  ];
  const platform: PlatformEvidence = { sales: [a1, a2, b1].map((s) => structuredClone(s)), stock: { ...stock } };
  return { tills, platform };
}

const failed = (tills: TillEvidence[], platform: PlatformEvidence) =>
  runChecks(INITIAL, tills, platform)
    .filter((c) => !c.ok)
    .map((c) => [c.name, c.problems]);

describe("the soak's checks", () => {
  it("pass a day where every sale is where it belongs", () => {
    const { tills, platform } = day();
    expect(failed(tills, platform)).toEqual([]);
  });

  it.each<[string, (d: ReturnType<typeof day>) => void, RegExp]>([
    ["a sale doubled on the platform", (d) => d.platform.sales.push(structuredClone(d.platform.sales[0]!)), /#POS_AAAA_1: 2 orders on the platform/],
    ["a sale missing from the platform", (d) => d.platform.sales.pop(), /#POS_BBBB_1: 0 orders on the platform/],
    ["a platform order no till sold", (d) => d.platform.sales.push(sale("#POS_BBBB_9")), /#POS_BBBB_9: on the platform without a sale/],
    ["a payment lost on the way", (d) => d.platform.sales[0]!.payments.pop(), /#POS_AAAA_1 on the platform: tenders/],
    ["another amount on the platform", (d) => (d.platform.sales[1]!.amount = 1499), /amount 1499 instead of 1500/],
    ["the customer dropped", (d) => (d.platform.sales[1]!.customerId = null), /customer null instead of cus_1/],
    ["a quantity changed", (d) => (d.platform.sales[2]!.lines[0]!.quantity = 3), /#POS_BBBB_1 on the platform: lines/],
    [
      "a sale stored twice on its till",
      (d) => d.tills[1]!.sales.push(sale("#POS_BBBB_2")),
      /till 1: #POS_BBBB_2 stored but never rung up/,
    ],
    ["a sale rung up and lost", (d) => d.tills[0]!.journal.lost.push(2), /till 0 sale 2: lost/],
    ["a sale stored other than rung up", (d) => (d.tills[0]!.sales[0]!.amount = 4000), /till 0 sale 1 \(#POS_AAAA_1\): amount 4000 instead of 4300/],
    ["a number handed out twice", (d) => (d.tills[0]!.sales[1]!.reference = "#POS_AAAA_1"), /number 1 handed out twice/],
    ["a number past the counter", (d) => (d.tills[0]!.counter = 1), /number 2 past its counter 1/],
    ["an operation still pending", (d) => d.tills[1]!.outbox.push({ entity: "payments", entityId: "pay_1", status: "pending", lastError: null }), /payments pay_1 still pending/],
    ["an operation refused", (d) => d.tills[1]!.outbox.push({ entity: "orders", entityId: "o", status: "failed", lastError: "Refusé." }), /refused by the platform: Refusé\./],
    ["the platform's stock off by one", (d) => (d.platform.stock.var_a = 96), /var_a: platform holds 96, 100 − sold 5 = 95/],
    ["a till's stock behind the platform", (d) => (d.tills[1]!.stock.var_b = 50), /var_b: till 1 holds 50, the platform 48/],
    ["a broken fiscal journal", (d) => (d.tills[0]!.fiscal.fault = "record 2 not linked to the one before"), /till 0: journal record 2 not linked/],
    ["a sale without its record", (d) => d.tills[1]!.fiscal.sales.pop(), /till 1: #POS_BBBB_1 has 0 sale records/],
    ["a sale recorded twice", (d) => d.tills[1]!.fiscal.sales.push({ reference: "#POS_BBBB_1", total: 4300 }), /#POS_BBBB_1 has 2 sale records/],
    ["a record at another amount", (d) => (d.tills[0]!.fiscal.sales[1]!.total = 1400), /#POS_AAAA_2 recorded at 1400 instead of 1500/],
    ["a record of a sale not stored", (d) => d.tills[0]!.fiscal.sales.push({ reference: "#POS_AAAA_7", total: 1 }), /#POS_AAAA_7 recorded but not stored/],
  ])("name %s", (_name, plant, problem) => {
    const d = day();
    plant(d);
    const problems = failed(d.tills, d.platform).flatMap(([, list]) => list as string[]);
    expect(problems.some((p) => problem.test(p)), problems.join("\n")).toBe(true);
  });
});

describe("the refusals check", () => {
  const { diskFull, locked } = STORAGE_REFUSALS;
  const raw = "error returned from database: (code: 13) database or disk is full";
  it.each<[string, Record<string, Record<string, number>>, Record<string, number>, string[]]>([
    ["both faults, each refused in French", { storage_full: { [diskFull.text]: 2 }, busy: { [locked.text]: 1 } }, { diskFull: 1, locked: 1 }, []],
    ["a raw database error shown to the cashier", { failed: { [raw]: 1 } }, {}, [`1 sale(s) refused with "${raw}" (failed)`]],
    ["a full disk told with another fault's text", { storage_full: { [locked.text]: 1 } }, { diskFull: 1 }, [`1 sale(s) refused with "${locked.text}" (storage_full)`]],
  ])("%s", (_name, refusals, injected, problems) => {
    expect(checkRefusals(refusals, injected).problems).toEqual(problems);
  });

  it("counts the sales each storage fault refused", () => {
    expect(checkRefusals({ busy: { [locked.text]: 1 } }, { diskFull: 2, locked: 1 }).counted).toBe(
      "diskFull 2 time(s), 0 sale(s) refused; locked 1 time(s), 1 sale(s) refused",
    );
  });
});
