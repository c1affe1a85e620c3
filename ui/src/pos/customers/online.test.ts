// The online search through an injected admin request, and found customers kept in a real
// migrated database through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { AdminRequestOptions } from "../../admin/client";
import type { Database } from "../../bridge";
import { customersHandler } from "../../sync/handlers/simple";
import { freshDatabase, rows, upsertOf } from "../../sync/handlers/test-support";
import { keepFoundCustomers, searchCustomersOnline } from "./online";

const T = 1_700_000_000_000;

describe("searchCustomersOnline", () => {
  function serverAnswering(body: unknown) {
    const calls: [string, AdminRequestOptions | undefined][] = [];
    const request = (path: string, options?: AdminRequestOptions) => {
      calls.push([path, options]);
      return Promise.resolve(body);
    };
    return { calls, request };
  }

  it("asks for the first page of the best matches and maps the answer", async () => {
    const server = serverAnswering({ data: [{ id: 7, first_name: "Awa", last_name: "Diallo", phone: "699" }], meta: {} });
    expect(await searchCustomersOnline("awa", 5, server.request)).toEqual([
      { id: "7", name: "Awa Diallo", email: null, phone: "699", firstName: "Awa", lastName: "Diallo", companyName: null, type: null },
    ]);
    expect(server.calls).toEqual([
      [
        "/admin/customers",
        { params: { page: 1, per_page: 5, "filter[search]": "awa", sort: "last_name,first_name,phone,-orders_count" } },
      ],
    ]);
  });

  it("asks for 10 by default", async () => {
    const server = serverAnswering({ data: [] });
    await searchCustomersOnline("awa", undefined, server.request);
    expect(server.calls[0]?.[1]?.params?.per_page).toBe(10);
  });

  it.each<[string, unknown]>([
    ["no data", {}],
    ["data that is not a list", { data: { id: 1 } }],
    ["an empty body", null],
  ])("finds nobody in an answer with %s", async (_case, body) => {
    expect(await searchCustomersOnline("awa", 10, serverAnswering(body).request)).toEqual([]);
  });

  it("rejects with the request's error", async () => {
    const failing = () => Promise.reject(new Error("Non authentifié"));
    await expect(searchCustomersOnline("awa", 10, failing)).rejects.toThrow("Non authentifié");
  });
});

describe("keepFoundCustomers", () => {
  let db: Database;

  beforeEach(async () => {
    db = await freshDatabase("sqlite:pos-customers-online-test.db");
  });

  it("stores a new customer as a synced row of the company", async () => {
    await keepFoundCustomers(
      db,
      "co1",
      [{ id: "7", name: "Akwa SARL", email: "a@akwa.cm", phone: "699", firstName: "Jean", lastName: "Fotso", companyName: "Akwa SARL", type: "company" }],
      T,
    );
    expect(await rows(db, "SELECT * FROM customers")).toEqual([
      {
        id: "7", company_id: "co1", first_name: "Jean", last_name: "Fotso", name: "Akwa SARL", email: "a@akwa.cm",
        phone: "699", company_name: "Akwa SARL", type: "company", created_at: T, updated_at: T,
        _server_updated_at: T, _local_updated_at: T, _sync_status: "synced", _deleted: 0,
      },
    ]);
  });

  it("leaves a customer already stored exactly as it is", async () => {
    await customersHandler.applyChanges(db, [
      upsertOf("7", { id: "7", company_id: "co1", name: "Awa (locale)", phone: "611", updated_at: T - 10 }),
    ]);
    await db.execute("UPDATE customers SET _sync_status = 'pending' WHERE id = '7'");
    const before = await rows(db, "SELECT * FROM customers");

    await keepFoundCustomers(
      db,
      "co1",
      [
        { id: "7", name: "Awa (serveur)", email: "awa@x.cm", phone: "699" },
        { id: "8", name: "Jean", email: null, phone: null },
      ],
      T,
    );
    expect(await rows(db, "SELECT * FROM customers WHERE id = '7'")).toEqual(before);
    expect(await rows(db, "SELECT id, name FROM customers ORDER BY id")).toEqual([
      { id: "7", name: "Awa (locale)" },
      { id: "8", name: "Jean" },
    ]);
  });
});
