// The sync engine in the real application against the simulator: the first sync after
// sign-in, a server change brought by the next tick, and a company switch.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { launchApp, select, waitForBoot } from "./lib/webdriver.mjs";
import { closeSignedOut, launchSignedIn, platformFixture, signOut, waitForSyncStatus } from "./lib/fixture.mjs";

const DB = "sqlite:vorena.db";
const UP_TO_DATE = /^À jour · \d\d:\d\d$/;

async function execute(session, query, values = []) {
  const answer = await session.invoke("sql.execute", { db: DB, query, values });
  assert.ok("ok" in answer, `execute failed: ${JSON.stringify(answer)}`);
}

describe("sync in the application", () => {
  const platform = platformFixture({ emails: ["gerant@akwa.demo", "gerant@centre.demo"], home: "sync" });

  it("brings the demo catalogue after sign-in, then a server change at the next tick", async () => {
    const { sim, browsers: [akwa], home } = platform;
    const app = await launchSignedIn({ home, env: akwa.env });
    try {
      const { session } = app;
      assert.match(await waitForSyncStatus(session, UP_TO_DATE), UP_TO_DATE);

      const serverProducts = await sim.records("cmp_akwa", "products");
      assert.ok(serverProducts.length > 0);
      const local = await select(session, "SELECT id, title FROM products WHERE _deleted = 0 AND _sync_status = 'synced' ORDER BY id");
      assert.deepEqual(local.map((p) => p.id), serverProducts.map((p) => p.id).sort());
      const [{ n: variants }] = await select(session, "SELECT COUNT(*) AS n FROM product_variants WHERE _deleted = 0");
      assert.ok(variants >= serverProducts.length);
      const [{ id: identity }] = await select(session, "SELECT company_id AS id FROM _local_identity WHERE id = 1");
      assert.equal(identity, "cmp_akwa");
      const cursors = await select(session, "SELECT entity FROM _sync_state WHERE company_id = 'cmp_akwa' ORDER BY entity");
      assert.equal(cursors.length, 10);

      const changed = { ...serverProducts[0], title: "Titre changé sur la plateforme", updated_at: Date.now() };
      await sim.control("/__control/records", { company_id: "cmp_akwa", entity: "products", id: changed.id, snapshot: changed });
      await session.click('[data-testid="sync-now"]');
      await session.waitFor(
        `return window.__VORENA_IPC__.invoke("sql.select", { db: "sqlite:vorena.db", query: "SELECT title FROM products WHERE id = ?", values: [arguments[0]] })
           .then((rows) => rows[0]?.title === "Titre changé sur la plateforme" ? true : null)`,
        { timeoutMs: 30000 }, changed.id);
      // The products page lands mid-tick; the label turns once the other entities are pulled.
      assert.match(await waitForSyncStatus(session, UP_TO_DATE, 30000), UP_TO_DATE);
      await signOut(session);
    } finally {
      await closeSignedOut(app);
    }
  });

  it("signing in to another company wipes the synced rows but keeps a pending sale", async () => {
    const { sim, browsers: [akwa, centre], home } = platform;
    // A sale rung up while signed out, whose push the platform refuses for now.
    let app = await launchApp({ home, env: akwa.env });
    try {
      const { session } = app;
      await waitForBoot(session);
      await session.invoke("sql.load", { db: DB });
      const now = Date.now();
      await execute(session,
        `INSERT INTO orders (id, company_id, shop_id, reference, status, currency, amount, source, created_at, updated_at, _sync_status, _local_updated_at)
         VALUES ('ord-local-1', 'cmp_akwa', 'shop_akwa', 'POS-1', 'pending', 'XAF', 1500, 'POS', ?, ?, 'pending', ?)`, [now, now, now]);
      await execute(session,
        `INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status)
         VALUES ('op-local-1', 'orders', 'ord-local-1', 'create', NULL, '{"id":"ord-local-1"}', ?, 'pending')`, [now]);
      await execute(session, "INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES ('d1', 'cmp_akwa', 'shop_akwa', '{}', ?)", [now]);
    } finally {
      await app.close();
    }

    await sim.control("/__control/faults", { path: "/oauth/connect/sync/apply", kind: "status", status: 500, times: 1000 });
    app = await launchSignedIn({ home, env: centre.env });
    try {
      const { session } = app;
      await waitForSyncStatus(session, /^Erreur de synchronisation$/);
      const [{ id: identity }] = await select(session, "SELECT company_id AS id FROM _local_identity WHERE id = 1");
      assert.equal(identity, "cmp_centre");
      assert.deepEqual(await select(session, "SELECT COUNT(*) AS n FROM products"), [{ n: 0 }]);
      assert.deepEqual(await select(session, "SELECT COUNT(*) AS n FROM _sync_state"), [{ n: 0 }]);
      assert.deepEqual(await select(session, "SELECT id, _sync_status FROM orders"), [{ id: "ord-local-1", _sync_status: "pending" }]);
      assert.deepEqual(await select(session, "SELECT op_id, status FROM _outbox"), [{ op_id: "op-local-1", status: "pending" }]);
      assert.deepEqual(await select(session, "SELECT id FROM pos_drafts"), [{ id: "d1" }]);
    } finally {
      await app.close();
    }
  });
});
