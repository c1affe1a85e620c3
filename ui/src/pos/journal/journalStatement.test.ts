// Records appended through the real host: numbered and linked inside the insert, hashed by the
// host's journal_hash(), refused when they would not follow the last one, never altered.
import { beforeAll, describe, expect, it } from "vitest";
import { Database } from "../../bridge";
import { useHostTransport } from "../../test/host";
import { canonicalJson } from "./canonicalJson";
import { GENESIS_HASH, journalStatement, type JournalEvent } from "./journalStatement";
import { chainFault, freshDeviceCode, journalRows, recordHash } from "./test-support";

let db: Database;
beforeAll(async () => {
  useHostTransport();
  db = await Database.load("sqlite:journal-statement-test.db");
});

const event = (deviceCode: string, extra: Partial<JournalEvent> = {}): JournalEvent => ({
  companyId: "co1",
  deviceCode,
  kind: "sale",
  recordedAt: 1_760_000_000_000,
  body: { order_id: "o1", total: 5100, customer_name: "Amélie N'Diaye «VIP»" },
  ...extra,
});

describe("journalStatement", () => {
  it("numbers the first record 1 after the genesis hash, with the body's canonical text and the host's hash", async () => {
    const device = freshDeviceCode();
    await db.executeBatch([journalStatement(event(device))]);
    const [record, ...rest] = await journalRows(db, "co1", device);
    expect(rest).toEqual([]);
    expect(record).toMatchObject({ seq: 1, prev_hash: GENESIS_HASH, kind: "sale", recorded_at: 1_760_000_000_000 });
    expect(record!.body).toBe(canonicalJson(event(device).body));
    expect(record!.hash).toMatch(/^[0-9a-f]{64}$/);
    expect(record!.hash).toBe(recordHash(record!));
  });

  it("chains records of one batch and of later batches, each company and till on its own", async () => {
    const device = freshDeviceCode();
    const other = freshDeviceCode();
    await db.executeBatch([
      journalStatement(event(device)),
      journalStatement(event(other, { kind: "reprint" })),
      journalStatement(event(device, { kind: "payment", recordedAt: 1_760_000_000_001 })),
    ]);
    await db.executeBatch([journalStatement(event(device, { companyId: "co2" }))]);
    await db.executeBatch([journalStatement(event(device, { kind: "cash_opened", body: { amount: 0 } }))]);

    const chain = await journalRows(db, "co1", device);
    expect(chain.map((r) => [r.seq, r.kind])).toEqual([[1, "sale"], [2, "payment"], [3, "cash_opened"]]);
    expect(chainFault(chain)).toBeNull();
    expect((await journalRows(db, "co1", other)).map((r) => r.seq)).toEqual([1]);
    expect((await journalRows(db, "co2", device)).map((r) => [r.seq, r.prev_hash])).toEqual([[1, GENESIS_HASH]]);
  });

  it("refuses a body it cannot write as canonical JSON before anything is sent", () => {
    expect(() => journalStatement(event("X", { body: { total: Number.NaN } }))).toThrow(/canonical JSON/);
  });

  it("a batch whose event fails leaves no record, and the next record takes the number", async () => {
    const device = freshDeviceCode();
    await db.executeBatch([journalStatement(event(device))]);
    await expect(
      db.executeBatch([journalStatement(event(device)), { query: "INSERT INTO no_such_table VALUES (1)", values: [] }]),
    ).rejects.toThrow();
    await db.executeBatch([journalStatement(event(device, { kind: "reprint" }))]);
    const chain = await journalRows(db, "co1", device);
    expect(chain.map((r) => [r.seq, r.kind])).toEqual([[1, "sale"], [2, "reprint"]]);
    expect(chainFault(chain)).toBeNull();
  });

  it("the table refuses a record that does not follow, and any change or removal", async () => {
    const device = freshDeviceCode();
    await db.executeBatch([journalStatement(event(device))]);
    const [first] = await journalRows(db, "co1", device);
    const insert = (seq: number, prev: string) =>
      db.execute(
        "INSERT INTO fiscal_journal (company_id, device_code, seq, recorded_at, kind, body, prev_hash, hash) VALUES ('co1', ?, ?, 1, 'sale', '{}', ?, 'h')",
        [device, seq, prev],
      );
    await expect(insert(3, first!.hash)).rejects.toThrow(/must follow/);
    await expect(insert(2, GENESIS_HASH)).rejects.toThrow(/must follow/);
    await expect(db.execute("UPDATE fiscal_journal SET body = '{}' WHERE device_code = ?", [device])).rejects.toThrow(/never altered/);
    await expect(db.execute("DELETE FROM fiscal_journal WHERE device_code = ?", [device])).rejects.toThrow(/never altered/);
    expect(await journalRows(db, "co1", device)).toEqual([first]);
  });
});
