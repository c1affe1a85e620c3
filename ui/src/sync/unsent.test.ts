// What has not reached the platform, read from and retried in a real migrated database.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../bridge";
import { freshDatabase } from "./handlers/test-support";
import { exportFileName, loadUnsent, retryFailed, splitByCompany, unsentExport } from "./unsent";
import { waitingText } from "./unsentView";

const ADDRESS = "sqlite:sync-unsent-test.db";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
let db: Database;

const order = { id: "ord-1", company_id: "co", shop_id: "s1", reference: "T1-0007", currency: "XOF", amount: 1500 };
const payment = (id: string, amount: number) => ({
  id, order_id: "ord-1", company_id: "co", shop_id: "s1", amount, method: "cash",
  metadata: { offline_reference: "T1-0007" },
});

async function queue(opId: string, entity: string, entityId: string, payload: unknown, createdAt: number,
  status: "pending" | "failed" = "pending", error: string | null = null) {
  await db.execute(
    "INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status, last_error) " +
      "VALUES (?, ?, ?, 'create', NULL, ?, ?, ?, ?)",
    [opId, entity, entityId, typeof payload === "string" ? payload : JSON.stringify(payload), createdAt, status, error],
  );
}

async function records(table: "orders" | "payments" | "customers", id: string, status: string) {
  if (table === "customers") {
    await db.execute("INSERT INTO customers (id, company_id, name, _sync_status) VALUES (?, 'co', 'Awa', ?)", [id, status]);
  } else if (table === "orders") {
    await db.execute(
      "INSERT INTO orders (id, company_id, shop_id, reference, amount, subtotal, discount_total, tax_total, created_at, updated_at, _sync_status) " +
        "VALUES (?, 'co', 's1', 'T1-0007', 1500, 1500, 0, 0, 1, 1, ?)",
      [id, status],
    );
  } else {
    await db.execute(
      "INSERT INTO payments (id, order_id, company_id, shop_id, amount, method, created_at, updated_at, _sync_status) " +
        "VALUES (?, 'ord-1', 'co', 's1', 750, 'cash', 1, 1, ?)",
      [id, status],
    );
  }
}

const outbox = () =>
  db.select<{ op_id: string; entity_id: string; created_at: number; status: string; last_error: string | null }[]>(
    "SELECT op_id, entity_id, created_at, status, last_error FROM _outbox ORDER BY created_at, entity_id",
  );

beforeEach(async () => {
  db = await freshDatabase(ADDRESS);
  for (const table of ["_outbox", "payments", "orders", "customers", "shops"]) await db.execute(`DELETE FROM ${table}`);
  await db.execute("DROP TRIGGER IF EXISTS refuse_payment_update");
});

describe("splitByCompany", () => {
  it("keeps what the signed-in company sends apart from what waits for each other company", async () => {
    await queue("a-1", "orders", "oa", { ...order, id: "oa", company_id: "co-a" }, 1000);
    await queue("b-1", "orders", "ob", { ...order, id: "ob", company_id: "co-b" }, 1100);
    await queue("c-1", "orders", "oc", { ...order, id: "oc", company_id: "co-c" }, 900);
    await queue("b-2", "payments", "pb", { ...payment("pb", 10), company_id: "co-b" }, 1101);
    await queue("x-1", "orders", "ox", "{not json", 1200);
    const { pending } = await loadUnsent(db);
    const { own, others } = splitByCompany(pending, "co-a");
    expect(own.map((op) => op.opId)).toEqual(["a-1", "x-1"]);
    expect(others.map((group) => [group.companyId, group.pending.map((op) => op.opId)])).toEqual([
      ["co-c", ["c-1"]],
      ["co-b", ["b-1", "b-2"]],
    ]);
  });
});

describe("loadUnsent", () => {
  it("sorts what waits by kind, dates the oldest, and lists each refusal with its reason", async () => {
    await queue("op-o", "orders", "ord-1", order, 3000, "failed", "POS shop not found for company.");
    await queue("op-p1", "payments", "pay-1", payment("pay-1", 750), 3001, "failed", "Opération refusée.");
    await queue("op-p2", "payments", "pay-2", payment("pay-2", 750), 3002);
    await queue("op-c", "customers", "cus-1", { id: "cus-1", name: "Awa Diop" }, 2000);
    await queue("op-x", "orders", "ord-2", "{not json", 4000);
    await queue("op-done", "customers", "cus-2", { name: "Applied" }, 1000, "synced" as "pending");

    const report = await loadUnsent(db);
    expect(waitingText(report.pending)).toBe("1 vente · 1 paiement · 1 client");
    // Oldest first: the panel dates the wait by the first.
    expect(report.pending[0]!.createdAt).toBe(2000);
    expect(report.failed.map((op) => [op.opId, op.label, op.amount, op.currency, op.error])).toEqual([
      ["op-o", "T1-0007", 1500, "XOF", "POS shop not found for company."],
      ["op-p1", "T1-0007", 750, null, "Opération refusée."],
    ]);
    expect(report.pending.map((op) => [op.opId, op.label, op.amount])).toEqual([
      ["op-c", "Awa Diop", null],
      ["op-p2", "T1-0007", 750],
      // An unreadable payload is still listed, under its record's id, and kept as it was stored.
      ["op-x", "ord-2", null],
    ]);
    expect(report.pending[2]!.payload).toBe("{not json");
  });

  it("gives amounts in the shop's currency name when the shop is known", async () => {
    await db.execute("INSERT INTO shops (id, company_id, name, currency_code, currency_name) VALUES ('s1', 'co', 'Akwa', 'XOF', 'FCFA')");
    await queue("op-o", "orders", "ord-1", order, 3000, "failed", "refus");
    await queue("op-p", "payments", "pay-1", payment("pay-1", 750), 3001, "failed", "refus");
    const report = await loadUnsent(db);
    expect(report.failed.map((op) => [op.label, op.amount, op.currency])).toEqual([
      ["T1-0007", 1500, "FCFA"],
      ["T1-0007", 750, "FCFA"],
    ]);
  });

  it("an empty outbox waits for nothing", async () => {
    expect(await loadUnsent(db)).toEqual({
      pending: [],
      failed: [],
    });
  });
});

describe("retryFailed", () => {
  beforeEach(async () => {
    await records("orders", "ord-1", "error");
    await records("payments", "pay-1", "error");
    await records("customers", "cus-1", "error");
    await queue("op-pay", "payments", "pay-1", payment("pay-1", 750), 3001, "failed", "refus du paiement");
    await queue("op-ord", "orders", "ord-1", order, 3000, "failed", "refus de la vente");
    await queue("op-cus", "customers", "cus-1", { id: "cus-1", name: "Awa" }, 2000, "failed", "refus du client");
    await queue("op-wait", "customers", "cus-9", { id: "cus-9", name: "Ndeye" }, 1000);
  });

  const syncStatus = async (table: string, id: string) =>
    (await db.select<{ s: string }[]>(`SELECT _sync_status AS s FROM ${table} WHERE id = ?`, [id]))[0]?.s;

  it("queues one operation again under a new id with its date, the others left as they were", async () => {
    expect(await retryFailed(db, ["op-ord"])).toBe(1);
    const rows = await outbox();
    const retried = rows.find((r) => r.entity_id === "ord-1")!;
    expect(retried.op_id).toMatch(UUID_V4);
    expect(retried).toMatchObject({ created_at: 3000, status: "pending", last_error: null });
    expect(rows.filter((r) => r.status === "failed").map((r) => r.op_id).sort()).toEqual(["op-cus", "op-pay"]);
    expect(await syncStatus("orders", "ord-1")).toBe("pending");
    expect(await syncStatus("payments", "pay-1")).toBe("error");
    // The payload goes again exactly as it was stored.
    const [stored] = await db.select<{ payload: string }[]>("SELECT payload FROM _outbox WHERE entity_id = 'ord-1'");
    expect(JSON.parse(stored!.payload)).toEqual(order);
  });

  it("queues every failed one again, an order still before its payments", async () => {
    expect(await retryFailed(db, "all")).toBe(3);
    const rows = await outbox();
    expect(rows.map((r) => [r.entity_id, r.status, r.created_at])).toEqual([
      ["cus-9", "pending", 1000],
      ["cus-1", "pending", 2000],
      ["ord-1", "pending", 3000],
      ["pay-1", "pending", 3001],
    ]);
    expect(new Set(rows.map((r) => r.op_id)).size).toBe(4);
    expect(rows.find((r) => r.entity_id === "cus-9")!.op_id).toBe("op-wait");
    for (const [table, id] of [["orders", "ord-1"], ["payments", "pay-1"], ["customers", "cus-1"]] as const) {
      expect(await syncStatus(table, id)).toBe("pending");
    }
  });

  it("passes over ids that are not failed operations", async () => {
    expect(await retryFailed(db, ["op-wait", "op-gone"])).toBe(0);
    expect((await outbox()).map((r) => r.op_id).sort()).toEqual(["op-cus", "op-ord", "op-pay", "op-wait"]);
  });

  it("retries all of them or none: a statement refused halfway changes nothing", async () => {
    await db.execute(
      "CREATE TRIGGER refuse_payment_update BEFORE UPDATE ON payments BEGIN SELECT RAISE(ABORT, 'refused'); END",
    );
    await expect(retryFailed(db, "all")).rejects.toBeDefined();
    expect((await outbox()).map((r) => [r.op_id, r.status])).toEqual([
      ["op-wait", "pending"],
      ["op-cus", "failed"],
      ["op-ord", "failed"],
      ["op-pay", "failed"],
    ]);
    expect(await syncStatus("orders", "ord-1")).toBe("error");
  });
});

describe("the export", () => {
  it("holds every operation whole with its reason and date, and who exported it", async () => {
    await queue("op-o", "orders", "ord-1", order, Date.UTC(2026, 11, 16, 9, 30), "failed", "POS shop not found for company.");
    await queue("op-c", "customers", "cus-1", { id: "cus-1", name: "Awa « Diop »" }, Date.UTC(2026, 11, 16, 8, 0));
    const text = unsentExport(await loadUnsent(db), {
      companyId: "co", companyName: "Boutique", deviceId: "till-1", appVersion: "1.2.3",
      exportedAt: Date.UTC(2026, 11, 16, 10, 0),
    });
    expect(JSON.parse(text)).toEqual({
      exported_at: "2026-12-16T10:00:00.000Z",
      company_id: "co",
      company_name: "Boutique",
      device_id: "till-1",
      app_version: "1.2.3",
      failed: [{
        op_id: "op-o", entity: "orders", entity_id: "ord-1", op_type: "create", status: "failed",
        created_at: "2026-12-16T09:30:00.000Z", last_error: "POS shop not found for company.",
        label: "T1-0007", amount: 1500, payload: order,
      }],
      pending: [{
        op_id: "op-c", entity: "customers", entity_id: "cus-1", op_type: "create", status: "pending",
        created_at: "2026-12-16T08:00:00.000Z", last_error: null, label: "Awa « Diop »", amount: null,
        payload: { id: "cus-1", name: "Awa « Diop »" },
      }],
    });
  });

  it("suggests a dated file name, in local time", () => {
    expect(exportFileName(new Date(2026, 0, 5, 7, 3).getTime())).toBe("vorena-envois-2026-01-05-0703.json");
  });
});
