// What a call from the UI cannot do through the real host router (vorena-bridge-server on
// folders of its own): reach a database file elsewhere, forge a line of the log, or leave
// what the host wrote readable by other accounts.
import { lstatSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bridgeHome, type BridgeHome } from "../test/bridgeHome";
import type { Transport } from "./transport";

const DB = "sqlite:vorena.db";
const REFUSED = "Instruction refusée: ATTACH, DETACH et VACUUM INTO ne sont pas permis sur la base de l'application.";
const IDENTIFIER = "com.vorena.desktop";

let home: BridgeHome;
let host: Transport;
let away: string;

beforeAll(async () => {
  home = bridgeHome();
  host = (await home.start()).transport;
  await host.invoke("sql.load", { db: DB });
  away = mkdtempSync(join(tmpdir(), "vorena-attach-target-"));
});

afterAll(async () => {
  await home?.dispose();
  if (away) rmSync(away, { recursive: true, force: true });
});

describe("the SQL bridge", () => {
  const target = () => join(away, "x.db");
  it.each<[string, () => string, () => unknown[]]>([
    ["ATTACH of a file", () => `ATTACH DATABASE '${target()}' AS x`, () => []],
    ["ATTACH of a bound name", () => "ATTACH ? AS x", () => [target()]],
    ["VACUUM INTO a file", () => `VACUUM INTO '${target()}'`, () => []],
    ["VACUUM INTO a bound name", () => "VACUUM main INTO ?", () => [target()]],
    ["DETACH", () => "DETACH DATABASE temp", () => []],
  ])("refuses %s and writes no file", async (_name, query, values) => {
    for (const cmd of ["sql.execute", "sql.select"]) {
      await expect(host.invoke(cmd, { db: DB, query: query(), values: values() })).rejects.toMatchObject({ message: REFUSED });
    }
    expect(readdirSync(away)).toEqual([]);
  });

  it("still runs the application's own statements", async () => {
    await expect(host.invoke("sql.execute", { db: DB, query: "PRAGMA journal_mode=WAL;", values: [] })).resolves.toEqual(
      expect.any(Array),
    );
    await host.invoke("sql.execute", { db: DB, query: "VACUUM", values: [] });
    await expect(host.invoke("sql.select", { db: DB, query: "SELECT COUNT(*) AS n FROM products", values: [] })).resolves.toEqual([
      { n: expect.any(Number) },
    ]);
  });
});

describe("the log", () => {
  it("keeps a message with line breaks on its own line, the breaks visible", async () => {
    const forged = "vu\n[2030-01-01][00:00:00][error] ligne forgée\r\nfin";
    await host.invoke("log.log", { level: 3, message: forged });
    const log = readFileSync(join(home.folder, "data", IDENTIFIER, "logs", "vorena-desktop.log"), "utf8");
    const lines = log.split("\n").filter((line) => line.includes("ligne forgée"));
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/\[info\] vu\\n\[2030-01-01\]\[00:00:00\]\[error\] ligne forgée\\r\\nfin$/);
  });
});

describe("the host's folders", () => {
  it("are 0700 and their files 0600", async () => {
    await host.invoke("sql.execute", { db: DB, query: "PRAGMA journal_mode=WAL;", values: [] });
    await host.invoke("log.log", { level: 3, message: "files" });
    const wrong: string[] = [];
    const paths: string[] = [];
    const visit = (path: string) => {
      const st = lstatSync(path);
      paths.push(path);
      const mode = st.mode & 0o7777;
      if (st.isDirectory()) {
        if (mode !== 0o700) wrong.push(`${path} ${mode.toString(8)}`);
        for (const name of readdirSync(path)) visit(join(path, name));
      } else if (!st.isSymbolicLink() && mode !== 0o600) {
        wrong.push(`${path} ${mode.toString(8)}`);
      }
    };
    visit(join(home.folder, "config"));
    visit(join(home.folder, "data"));
    expect(paths).toEqual(
      expect.arrayContaining([
        join(home.folder, "config", IDENTIFIER, "vorena.db"),
        join(home.folder, "config", IDENTIFIER, "vorena.db-wal"),
        join(home.folder, "data", IDENTIFIER, "logs", "vorena-desktop.log"),
      ]),
    );
    expect(wrong).toEqual([]);
  });
});
