// The journal's watcher against the real database: what the host's check answers becomes the alert's
// state and a log line; a full check that holds is itself recorded. The host's check is scripted
// here (its own tests cover what it finds), except in the last case, which asks the real one.
import { beforeEach, describe, expect, it } from "vitest";
import { Database, DATABASE_ADDRESS, HostError } from "../../bridge";
import { useHostTransport } from "../../test/host";
import { chainFault, freshDeviceCode, journalRows } from "./test-support";
import { verifyJournal, type JournalCheck } from "./journalCommands";
import { createJournalHealth, JOURNAL_CHECK_FAILED, type JournalHealth } from "./journalHealth";
import { journalStatement } from "./journalStatement";

const AT = 1_760_000_000_000;
const ALTERED = "Journal des ventes altéré à partir de l'enregistrement n° 2 : empreinte incorrecte.";

let db: Database;
let device: string;
let answers: (JournalCheck | Error)[];
let asked: [string, string, boolean][];
let logged: [number, string][];
let health: JournalHealth;
let seen: string[];

beforeEach(async () => {
  useHostTransport();
  db = await Database.load("sqlite:journal-health-test.db");
  device = freshDeviceCode();
  answers = [];
  asked = [];
  logged = [];
  health = createJournalHealth({
    verify: async (companyId, deviceCode, full) => {
      asked.push([companyId, deviceCode, full]);
      const next = answers.shift();
      if (!next) throw new Error("no scripted answer");
      if (next instanceof Error) throw next;
      return next;
    },
    log: async (level, message) => void logged.push([level, message]),
    now: () => AT,
  });
  seen = [];
  health.subscribe(() => seen.push(health.getState().status));
});

const scope = () => ({ db, companyId: "co1", deviceCode: device });
const kinds = async () => (await journalRows(db, "co1", device)).map((r) => r.kind);

describe("the journal's watcher", () => {
  it("a start check that holds: no alert, nothing logged, nothing recorded", async () => {
    answers.push({ ok: true, checked: 0, lastSeq: 0 });
    await health.watch(scope());
    expect(asked).toEqual([["co1", device, false]]);
    expect(health.getState()).toEqual({ status: "ok", checked: 0, lastSeq: 0 });
    expect(logged).toEqual([]);
    expect(await kinds()).toEqual([]);
  });

  it("an altered chain: the host's line as the alert and in the log at error level, until a check holds again", async () => {
    answers.push({ ok: false, seq: 2, message: ALTERED }, { ok: false, seq: 2, message: ALTERED }, { ok: true, checked: 3, lastSeq: 3 });
    await health.watch(scope());
    expect(health.getState()).toEqual({ status: "altered", seq: 2, message: ALTERED });
    expect(logged).toEqual([[5, ALTERED]]);

    // The button's full check still fails: the alert stays and nothing is recorded.
    await health.check(true);
    expect(health.getState()).toMatchObject({ status: "altered" });
    expect(await kinds()).toEqual([]);

    await health.check(true);
    expect(health.getState()).toEqual({ status: "ok", checked: 3, lastSeq: 3 });
    expect(seen).toEqual(["unknown", "altered", "altered", "ok"]);
    expect(asked.map((a) => a[2])).toEqual([false, true, true]);
  });

  it("a full check that holds appends journal_verified with what it checked; an incremental one does not", async () => {
    await db.executeBatch([journalStatement({ companyId: "co1", deviceCode: device, kind: "sale", recordedAt: AT, body: { total: 1 } })]);
    answers.push({ ok: true, checked: 1, lastSeq: 1 }, { ok: true, checked: 1, lastSeq: 1 }, { ok: true, checked: 0, lastSeq: 2 });
    await health.watch(scope());
    await health.check(true);
    await health.check(false);
    const chain = await journalRows(db, "co1", device);
    expect(chainFault(chain)).toBeNull();
    expect(chain.map((r) => [r.kind, r.recorded_at, JSON.parse(r.body)])).toEqual([
      ["sale", AT, { total: 1 }],
      ["journal_verified", AT, { checked: 1, last_seq: 1, ok: true }],
    ]);
  });

  it("a check the host could not run changes nothing on screen and is logged", async () => {
    answers.push({ ok: false, seq: 2, message: ALTERED }, new HostError("not_found", "Command journal.verify not found"));
    await health.watch(scope());
    expect(await health.check(true)).toBeNull();
    expect(health.getState()).toMatchObject({ status: "altered", message: ALTERED });
    expect(logged.at(-1)).toEqual([5, `${JOURNAL_CHECK_FAILED}: Command journal.verify not found`]);
  });

  it("another company's chain starts unknown; an answer for the one left behind is not shown", async () => {
    let release: (check: JournalCheck) => void = () => {};
    const slow = createJournalHealth({
      verify: (companyId) =>
        companyId === "co1" ? new Promise<JournalCheck>((done) => (release = done)) : Promise.resolve({ ok: true, checked: 0, lastSeq: 0 }),
      log: async () => {},
    });
    const first = slow.watch(scope());
    await slow.watch({ ...scope(), companyId: "co2" });
    release({ ok: false, seq: 1, message: ALTERED });
    await first;
    expect(slow.getState()).toEqual({ status: "ok", checked: 0, lastSeq: 0 });
  });

  it("checks nothing before a till is watched", async () => {
    expect(await health.check(true)).toBeNull();
    expect(asked).toEqual([]);
  });
});

describe("against the host's own check", () => {
  it("a record whose hash was forged is reported from its number, the host's line as the alert", async () => {
    // The host checks the application's own database; this till's code is fresh there.
    const db = await Database.load(DATABASE_ADDRESS);
    const scope = () => ({ db, companyId: "co1", deviceCode: device });
    const real = createJournalHealth({ log: async (level, message) => void logged.push([level, message]) });
    expect(await verifyJournal("co1", device, true)).toMatchObject({ ok: true, checked: 0 });
    await db.executeBatch([journalStatement({ companyId: "co1", deviceCode: device, kind: "reprint", recordedAt: AT, body: { order_id: "o1" } })]);
    const [first] = await journalRows(db, "co1", device);
    // The table checks the number and the link on insert, not the hash: a forged one gets in.
    await db.execute(
      "INSERT INTO fiscal_journal (company_id, device_code, seq, recorded_at, kind, body, prev_hash, hash) VALUES ('co1', ?, 2, ?, 'reprint', '{}', ?, ?)",
      [device, AT, first!.hash, "f".repeat(64)],
    );
    const check = await real.watch(scope());
    expect(check).toMatchObject({ ok: false, seq: 2 });
    expect(real.getState()).toMatchObject({ status: "altered", seq: 2 });
    const state = real.getState();
    expect(state.status === "altered" && state.message).toMatch(/^Journal des ventes altéré à partir de l'enregistrement n° 2\b/);
    expect(logged.map((l) => l[0])).toContain(5);
  });
});
