// Customers created at the till, against a real migrated database through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { freshDatabase, rows } from "../../sync/handlers/test-support";
import { ulid } from "../ids";
import { createCustomer, CUSTOMER_CREATE_FAILED } from "./create";

const T = 1_700_000_000_000;
const zeros = (count: number) => new Uint8Array(count);

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-customers-create-test.db");
  await db.execute("DELETE FROM _outbox");
});

describe("createCustomer", () => {
  it("stores the customer and queues its creation, trimmed", async () => {
    const created = await createCustomer(db, "co1", { name: "  Awa Diallo ", email: " awa@x.cm ", phone: " 699 11 " }, T);
    expect(created).toEqual({ id: expect.stringMatching(/^[0-9A-HJKMNP-TV-Z]{26}$/), name: "Awa Diallo", email: "awa@x.cm", phone: "699 11" });
    expect(created.id.slice(0, 10)).toBe(ulid(T).slice(0, 10));

    expect(await rows(db, "SELECT * FROM customers")).toEqual([
      {
        id: created.id, company_id: "co1", first_name: null, last_name: null, name: "Awa Diallo", email: "awa@x.cm",
        phone: "699 11", company_name: null, type: "individual", created_at: T, updated_at: T,
        _server_updated_at: null, _local_updated_at: T, _sync_status: "pending", _deleted: 0,
      },
    ]);
    const outbox = await rows(db, "SELECT * FROM _outbox");
    expect(outbox).toEqual([
      {
        op_id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/),
        entity: "customers", entity_id: created.id, op_type: "create", base_version: null,
        payload: expect.any(String), created_at: T, status: "pending", last_error: null,
      },
    ]);
    expect(JSON.parse(outbox[0]?.payload as string)).toEqual({
      id: created.id, company_id: "co1", name: "Awa Diallo", email: "awa@x.cm", phone: "699 11", type: "individual",
    });
  });

  it("stores NULL for a blank e-mail and phone", async () => {
    const created = await createCustomer(db, "co1", { name: "Jean", email: "   ", phone: "" }, T);
    expect(created).toMatchObject({ email: null, phone: null });
    expect(await rows(db, "SELECT email, phone FROM customers")).toEqual([{ email: null, phone: null }]);
    expect(JSON.parse((await rows(db, "SELECT payload FROM _outbox"))[0]?.payload as string)).toMatchObject({ email: null, phone: null });
  });

  it("writes neither the row nor the queued operation when one of them fails", async () => {
    const taken = ulid(T, zeros);
    await db.execute("INSERT INTO customers (id, company_id, name) VALUES (?, 'co1', 'Déjà là')", [taken]);

    await expect(createCustomer(db, "co1", { name: "Awa", email: "", phone: "" }, T, zeros)).rejects.toThrow(/UNIQUE constraint/);
    expect(await rows(db, "SELECT COUNT(*) AS n FROM _outbox")).toEqual([{ n: 0 }]);
    expect(await rows(db, "SELECT id, name FROM customers")).toEqual([{ id: taken, name: "Déjà là" }]);
  });

  it("refuses a blank name without writing", async () => {
    await expect(createCustomer(db, "co1", { name: "  ", email: "a@b.cm", phone: "" }, T)).rejects.toThrow(CUSTOMER_CREATE_FAILED);
    expect(await rows(db, "SELECT (SELECT COUNT(*) FROM customers) + (SELECT COUNT(*) FROM _outbox) AS n")).toEqual([{ n: 0 }]);
  });
});
