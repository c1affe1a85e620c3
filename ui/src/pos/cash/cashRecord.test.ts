// The journal records of cash sessions, written through the real host once the platform accepted.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { freshDatabase } from "../../sync/handlers/test-support";
import { chainFault, freshDeviceCode, journalRows } from "../journal/test-support";
import { CLOSED_MESSAGE, OPENED_MESSAGE } from "./cash";
import { CASH_RECORD_FAILED, type CashJournal } from "./cashRecord";
import { submitClosing, submitOpening } from "./dialogs";
import type { AdminRequest } from "./requests";

const AT = 1_760_000_000_000;
const answering = (body: unknown): AdminRequest => async () => body;
const refusing: AdminRequest = async () => Promise.reject(new TypeError("Load failed"));
const PIECES = [{ id: "b1000", value: 1000 }, { id: "b500", value: 500 }];

let db: Database;
let journal: CashJournal;
beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-cash-record-test.db");
  journal = { db, companyId: "co1", deviceCode: freshDeviceCode(), userId: "42", userName: "Awa", now: () => AT };
});

const records = async () => (await journalRows(db, "co1", journal.deviceCode)).map((r) => [r.kind, JSON.parse(r.body)]);

describe("cash session records", () => {
  it("an opening and a closing the platform accepted, with its session id, who, the float and the count", async () => {
    const opened = await submitOpening(
      { accountId: "acc", denominations: PIECES, counts: { b1000: "3", b500: "1" }, notes: "" },
      answering({ session: { id: "crs_9" } }),
      journal,
    );
    expect(opened).toEqual({ ok: true, session: expect.objectContaining({ id: "crs_9" }), message: OPENED_MESSAGE });
    const closing = { expected: 5000, denominations: [], counts: {}, amount: "4950", reason: "", notes: "" };
    expect(await submitClosing("crs_9", closing, answering({}), journal)).toEqual({ ok: true, message: CLOSED_MESSAGE });

    expect(chainFault(await journalRows(db, "co1", journal.deviceCode))).toBeNull();
    expect(await records()).toEqual([
      ["cash_opened", { session_id: "crs_9", at: AT, by: "42", by_name: "Awa", amount: 3500 }],
      ["cash_closed", { session_id: "crs_9", at: AT, by: "42", by_name: "Awa", amount: 4950, expected: 5000 }],
    ]);
  });

  it("a request the platform did not accept records nothing", async () => {
    expect(await submitOpening({ accountId: "acc", denominations: [], counts: {}, notes: "" }, refusing, journal)).toMatchObject({ ok: false });
    const closing = { expected: null, denominations: [], counts: {}, amount: "0", reason: "", notes: "" };
    expect(await submitClosing("crs_9", closing, refusing, journal)).toMatchObject({ ok: false });
    expect(await records()).toEqual([]);
  });

  it("a record that cannot be written leaves the platform's session standing and says so", async () => {
    await db.execute(
      `CREATE TRIGGER test_refuse_cash BEFORE INSERT ON fiscal_journal WHEN NEW.device_code = '${journal.deviceCode}' ` +
        "BEGIN SELECT RAISE(ABORT, 'refused'); END",
    );
    try {
      const opened = await submitOpening({ accountId: "acc", denominations: [], counts: {}, notes: "" }, answering({ session: { id: "crs_9" } }), journal);
      expect(opened).toMatchObject({ ok: true, message: `${OPENED_MESSAGE} ${CASH_RECORD_FAILED}` });
    } finally {
      await db.execute("DROP TRIGGER test_refuse_cash");
    }
    expect(await records()).toEqual([]);
  });
});
