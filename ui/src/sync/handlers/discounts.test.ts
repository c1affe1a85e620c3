// Discounts and their shop sets, against a real migrated database through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { discountsHandler } from "./discounts";
import { deleteOf, freshDatabase, rows, upsertOf } from "./test-support";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:sync-handlers-discounts-test.db");
});

const discount = (extra: Record<string, unknown>) => ({ id: "d1", company_id: "co1", code: "SOLDES", ...extra });
const shopsOf = (id: string) =>
  rows(db, "SELECT shop_id FROM discount_shops WHERE discount_id = ? ORDER BY shop_id", [id]).then((r) =>
    r.map((x) => x.shop_id),
  );

describe("discounts", () => {
  it.each<[string, string, Record<string, unknown>]>([
    ["missing", "published", {}],
    ["null", "published", { public_status: null }],
    ["given", "draft", { public_status: "draft" }],
  ])("stores public_status %s as %s without stalling the page", async (_case, stored, extra) => {
    await discountsHandler.applyChanges(db, [
      upsertOf("d1", discount(extra)),
      upsertOf("d2", discount({ id: "d2", public_status: "published" })),
    ]);
    expect(await rows(db, "SELECT id, public_status FROM discounts ORDER BY id")).toEqual([
      { id: "d1", public_status: stored },
      { id: "d2", public_status: "published" },
    ]);
  });

  it("maps its values and flags", async () => {
    await discountsHandler.applyChanges(db, [
      upsertOf(
        "d1",
        discount({
          discount_type: "percentage", discount_value: "10.5", requirement_value: "", active: 0,
          start_date: "1700000000000", end_date: null, application_strategy: "each",
        }),
      ),
    ]);
    expect(await rows(db, "SELECT * FROM discounts")).toEqual([
      expect.objectContaining({
        code: "SOLDES", discount_type: "percentage", discount_value: 10.5, requirement_value: null, active: 0,
        start_date: 1700000000000, end_date: null, application_strategy: "each", _sync_status: "synced",
      }),
    ]);
  });

  it("replaces the shop set, collapsing duplicates; an empty list leaves none", async () => {
    await discountsHandler.applyChanges(db, [upsertOf("d1", discount({ shop_ids: ["s1", "s2"] }))]);
    await discountsHandler.applyChanges(db, [upsertOf("d1", discount({ shop_ids: ["s3", "s2", "s3", ""] }))]);
    expect(await shopsOf("d1")).toEqual(["s2", "s3"]);

    await discountsHandler.applyChanges(db, [upsertOf("d1", discount({ shop_ids: "s1" }))]);
    expect(await shopsOf("d1")).toEqual([]);
  });

  it("deletes the memberships of a deleted discount and keeps the others'", async () => {
    await discountsHandler.applyChanges(db, [
      upsertOf("d1", discount({ shop_ids: ["s1"] })),
      upsertOf("d2", discount({ id: "d2", shop_ids: ["s1"] })),
      deleteOf("d1", 5),
    ]);
    expect(await shopsOf("d1")).toEqual([]);
    expect(await shopsOf("d2")).toEqual(["s1"]);
    expect(await rows(db, "SELECT id, _deleted FROM discounts ORDER BY id")).toEqual([
      { id: "d1", _deleted: 1 },
      { id: "d2", _deleted: 0 },
    ]);
  });
});
