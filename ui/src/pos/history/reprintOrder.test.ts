// A copy printed from the history through the real host: recorded in the journal before it prints,
// marked DUPLICATA with the record's own time; no record, no copy.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { encodeReceipt } from "../../printing/escpos";
import type { ReceiptData } from "../../printing/receiptData";
import { freshDatabase } from "../../sync/handlers/test-support";
import { chainFault, freshDeviceCode, journalRows } from "../journal/test-support";
import { REPRINT_UNRECORDED, reprintOrder, type Reprinter } from "./reprint";
import { orderSummary, shop } from "./test-support";

const AT = Date.UTC(2026, 11, 16, 18, 30);
const context = { shop: shop("s1", "Akwa"), companyName: "Boulangerie Akwa", cashier: "Marie", showQrCode: false };

let db: Database;
let who: Reprinter;
let printed: ReceiptData[];
const print = async (data: ReceiptData) => {
  printed.push(data);
  return { transport: "network" as const };
};

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-reprint-test.db");
  who = { companyId: "co1", deviceCode: freshDeviceCode(), userId: "42", userName: "Marie" };
  printed = [];
});

const printedText = (data: ReceiptData) => new TextDecoder().decode(encodeReceipt(data, { width: 32, openDrawer: false, cut: true }));

describe("reprintOrder", () => {
  it("appends a reprint record naming the sale, the time and who, then prints the copy marked DUPLICATA", async () => {
    const order = orderSummary();
    await reprintOrder(db, order, context, who, print, () => AT);
    await reprintOrder(db, order, context, who, print, () => AT + 60_000);

    const chain = await journalRows(db, "co1", who.deviceCode);
    expect(chainFault(chain)).toBeNull();
    expect(chain.map((r) => [r.kind, r.recorded_at, JSON.parse(r.body)])).toEqual([
      ["reprint", AT, { order_id: "o1", reference: "#POS_K7QM_12", at: AT, by: "42", by_name: "Marie" }],
      ["reprint", AT + 60_000, { order_id: "o1", reference: "#POS_K7QM_12", at: AT + 60_000, by: "42", by_name: "Marie" }],
    ]);
    expect(printed.map((d) => d.reprintedAt)).toEqual([AT, AT + 60_000]);
    expect(printedText(printed[0]!)).toContain("DUPLICATA");
  });

  it.each<[string, Partial<Reprinter>]>([
    ["no company", { companyId: "" }],
    ["no till code", { deviceCode: "" }],
  ])("with %s, prints nothing and says the copy could not be recorded", async (_case, extra) => {
    await expect(reprintOrder(db, orderSummary(), context, { ...who, ...extra }, print, () => AT)).rejects.toThrow(REPRINT_UNRECORDED);
    expect(printed).toEqual([]);
  });

  it("a record the database refuses stops the print", async () => {
    // This till's appends refused, as a full disk or a broken chain would have them.
    await db.execute(
      `CREATE TRIGGER test_refuse_reprint BEFORE INSERT ON fiscal_journal WHEN NEW.device_code = '${who.deviceCode}' ` +
        "BEGIN SELECT RAISE(ABORT, 'refused'); END",
    );
    try {
      await expect(reprintOrder(db, orderSummary(), context, who, print, () => AT)).rejects.toThrow(/refused/);
      expect(printed).toEqual([]);
      expect(await journalRows(db, "co1", who.deviceCode)).toEqual([]);
    } finally {
      await db.execute("DROP TRIGGER test_refuse_reprint");
    }
  });
});
