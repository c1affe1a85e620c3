// The UI's database handle against the real host SQL plugin (through vorena-bridge-server).
import { beforeEach, describe, expect, it } from "vitest";
import { useHostTransport } from "../test/host";
import { Database, DATABASE_ADDRESS, openDatabase, openDatabaseForBoot } from "./database";
import { setTransport } from "./transport";

beforeEach(() => {
  useHostTransport();
});

// Unique names: the database file is shared by every test file of the run.
const table = `handle_${Math.random().toString(36).slice(2, 10)}`;

describe("Database handle", () => {
  it("loads the application database and keeps the host's address", async () => {
    const db = await Database.load(DATABASE_ADDRESS);
    expect(db.path).toBe("sqlite:vorena.db");
    // Loading again is harmless and answers the same.
    await expect(Database.load(DATABASE_ADDRESS)).resolves.toMatchObject({ path: DATABASE_ADDRESS });
  });

  it("opens with one crossing of the bridge: the load, nothing sent per open besides", async () => {
    const host = useHostTransport();
    const sent: string[] = [];
    setTransport({ invoke: (cmd, args) => (sent.push(cmd), host.invoke(cmd, args)) });
    await expect(openDatabase()).resolves.toMatchObject({ path: DATABASE_ADDRESS });
    expect(sent).toEqual(["sql.load"]);
  });

  it("executes with the result object and selects rows keyed by column, in column order", async () => {
    const db = await openDatabaseForBoot();
    await db.execute(`CREATE TABLE ${table} (id INTEGER PRIMARY KEY, label TEXT, amount REAL, data BLOB)`);
    const first = await db.execute(`INSERT INTO ${table} (label, amount) VALUES (?, ?)`, ["café", 12.5]);
    expect(first).toEqual({ lastInsertId: expect.any(Number), rowsAffected: 1 });
    const second = await db.execute(`INSERT INTO ${table} (label, amount, data) VALUES (?, ?, x'0102ff')`, ["thé", 3]);
    expect(second.lastInsertId).toBe(first.lastInsertId + 1);

    const rows = await db.select<Record<string, unknown>[]>(
      `SELECT label, amount, data, id FROM ${table} ORDER BY id`,
    );
    expect(rows).toEqual([
      { label: "café", amount: 12.5, data: null, id: first.lastInsertId },
      { label: "thé", amount: 3, data: [1, 2, 255], id: second.lastInsertId },
    ]);
    expect(Object.keys(rows[0]!)).toEqual(["label", "amount", "data", "id"]);
  });

  it.each<[string, unknown, unknown]>([
    ["an integral number into TEXT", 5, "5.0"],
    ["true", true, "true"],
    ["false", false, "false"],
    ["an array", [1, "a"], '[1,"a"]'],
    ["an object", { a: 1 }, '{"a":1}'],
    ["null", null, null],
    ["a string", "12", "12"],
  ])("binds %s by the table's rules", async (_case, value, stored) => {
    const db = await openDatabase();
    await db.execute(`CREATE TABLE IF NOT EXISTS ${table}_b (v TEXT)`);
    const { lastInsertId } = await db.execute(`INSERT INTO ${table}_b (v) VALUES (?)`, [value as never]);
    const rows = await db.select<{ v: unknown }[]>(`SELECT v FROM ${table}_b WHERE rowid = ?`, [lastInsertId]);
    expect(rows).toEqual([{ v: stored }]);
  });

  it("answers empty selects, unmatched updates and counts plainly", async () => {
    const db = await openDatabase();
    await expect(db.select(`SELECT * FROM products WHERE id = ?`, ["nope:" + table])).resolves.toEqual([]);
    await expect(db.execute(`UPDATE products SET title = 'x' WHERE id = ?`, ["nope:" + table])).resolves.toEqual({
      lastInsertId: expect.any(Number),
      rowsAffected: 0,
    });
    const counted = await db.select<{ n: unknown }[]>("SELECT COUNT(*) AS n FROM products");
    expect(counted).toEqual([{ n: expect.any(Number) }]);
  });

  it("rejects a bad statement with the database's text and keeps working", async () => {
    const db = await openDatabase();
    await expect(db.execute("INSRT INTO products VALUES (1)")).rejects.toThrow(/^error returned from database: .*syntax error/);
    await expect(db.select("SELECT 1 AS one")).resolves.toEqual([{ one: 1 }]);
  });

  it("rejects statements on an address that was never loaded", async () => {
    const ghost = Database.get("sqlite:never-loaded.db");
    await expect(ghost.select("SELECT 1")).rejects.toMatchObject({ message: "database sqlite:never-loaded.db not loaded" });
    await expect(Database.load("sqlite:../outside.db")).rejects.toMatchObject({
      message: "adresse de base de données invalide: sqlite:../outside.db",
    });
  });

  it("closes an address; a later load opens it again", async () => {
    const db = await Database.load("sqlite:scratch.db");
    await expect(db.close()).resolves.toBe(true);
    await expect(db.select("SELECT 1")).rejects.toMatchObject({ message: "database sqlite:scratch.db not loaded" });
    const again = await Database.load("sqlite:scratch.db");
    await expect(again.select("SELECT 2 AS two")).resolves.toEqual([{ two: 2 }]);
  });

  it("refuses values that are not a list before anything runs", async () => {
    await expect(
      (await openDatabase()).execute("SELECT ?", "x" as never),
    ).rejects.toThrow(/^invalid args `values` for command `sql.execute`: /);
  });

  it("writes a batch as one transaction: all of it, or nothing with the failing statement's text", async () => {
    const db = await openDatabase();
    const batchTable = `${table}_batch`;
    await db.execute(`CREATE TABLE ${batchTable} (id TEXT PRIMARY KEY, n INTEGER)`);
    const insert = `INSERT INTO ${batchTable} (id, n) VALUES (?, ?)`;
    await expect(
      db.executeBatch([
        { query: insert, values: ["a", 1] },
        { query: insert, values: ["b", 2] },
        { query: `UPDATE ${batchTable} SET n = n * 10`, values: [] },
      ]),
    ).resolves.toMatchObject({ rowsAffected: 4 });
    await expect(
      db.executeBatch([
        { query: insert, values: ["c", 3] },
        { query: insert, values: ["a", 4] },
      ]),
    ).rejects.toThrow(/^error returned from database: \(code: 1555\) UNIQUE constraint failed/);
    await expect(db.select(`SELECT id, n FROM ${batchTable} ORDER BY id`)).resolves.toEqual([
      { id: "a", n: 10 },
      { id: "b", n: 20 },
    ]);
    // An empty list is not sent at all.
    await expect(Database.get("sqlite:never-loaded.db").executeBatch([])).resolves.toEqual({
      lastInsertId: 0,
      rowsAffected: 0,
    });
  });
});
