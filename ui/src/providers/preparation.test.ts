// The boot's preparation against the real host SQL plugin (through vorena-bridge-server).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openDatabase, setTransport } from "../bridge";
import { useHostTransport } from "../test/host";

beforeEach(() => {
  useHostTransport();
});

afterEach(() => {
  vi.restoreAllMocks();
});

const tag = Math.random().toString(36).slice(2, 8);

describe("prepareDatabase", () => {
  it("removes products whose id starts with seed: and keeps the others", async () => {
    const { prepareDatabase } = await import("./preparation");
    const ids = [`seed:${tag}`, `seed:${tag}:2`, `x-seed:${tag}`, `${tag}seed:`, `Seed-${tag}`, `${tag}`];
    const db = await openDatabase();
    for (const id of ids) await db.execute("INSERT INTO products (id, shop_id) VALUES (?, 's')", [id]);

    await prepareDatabase();

    const rows = await db.select<{ id: string }[]>(
      `SELECT id FROM products WHERE id IN (${ids.map(() => "?").join(",")}) ORDER BY id`,
      ids,
    );
    expect(rows.map((r) => r.id).sort()).toEqual([`x-seed:${tag}`, `${tag}seed:`, `Seed-${tag}`, `${tag}`].sort());
    await expect(db.select("PRAGMA journal_mode")).resolves.toEqual([{ journal_mode: "wal" }]);
  });
});

describe("prepareDatabaseOnce", () => {
  it("runs once per page and shares the result", async () => {
    vi.resetModules();
    (await import("../test/host")).useHostTransport(); // the fresh bridge module has no transport yet
    const { prepareDatabaseOnce } = await import("./preparation");
    const first = prepareDatabaseOnce();
    expect(prepareDatabaseOnce()).toBe(first);
    await expect(first).resolves.not.toBeNull();
  });

  it("writes the failure to the console and carries on with null", async () => {
    vi.resetModules();
    const bridge = await import("../bridge");
    const { prepareDatabaseOnce, PREPARATION_FAILED } = await import("./preparation");
    bridge.setTransport({
      invoke: async () => {
        throw "disque plein";
      },
    });
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(prepareDatabaseOnce()).resolves.toBeNull();
    expect(consoleError).toHaveBeenCalledWith(PREPARATION_FAILED, expect.objectContaining({ message: "disque plein" }));
    setTransport(null);
  });
});
