// @vitest-environment jsdom
// The panel against a host router of its own (real SQLite, the export command with a save dialog
// that answers a file of this test's folder) and a real engine whose ticks the test drives.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore } from "../auth/store";
import { openDatabase, setTransport, type Database } from "../bridge";
import { SyncProvider } from "../providers/SyncProvider";
import { SyncEngine } from "../sync/engine";
import { SyncStore } from "../sync/store";
import { bridgeHome, type BridgeHome } from "../test/bridgeHome";
import { SyncStatus } from "./SyncStatus";
import { UNSENT_RETRY_FAILED } from "./UnsentPanel";

let home: BridgeHome;
let exportFile: string;
let db: Database;

beforeAll(async () => {
  home = bridgeHome();
  exportFile = join(home.folder, "envois.json");
  const server = await home.start(undefined, { VORENA_SAVE_DIALOG_FILE: exportFile });
  setTransport(server.transport);
  db = await openDatabase();
});
afterAll(async () => {
  setTransport(null);
  await home.dispose();
});

// Not one of the refusals the store queues again when it opens.
const REASON = "Stock insuffisant pour la commande.";
const ORDER = { id: "ord-1", company_id: "cmp_a", shop_id: "s1", reference: "T1-0042", currency: "XOF", amount: 1500 };

beforeEach(async () => {
  await db.execute("DELETE FROM _outbox");
  const queue = (opId: string, entity: string, id: string, payload: unknown, at: number, status: string, error: string | null) =>
    db.execute(
      "INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status, last_error) " +
        "VALUES (?, ?, ?, 'create', NULL, ?, ?, ?, ?)",
      [opId, entity, id, JSON.stringify(payload), at, status, error],
    );
  await queue("op-ord", "orders", "ord-1", ORDER, Date.now() - 3 * 3_600_000, "failed", REASON);
  await queue("op-cus", "customers", "cus-1", { id: "cus-1", name: "Awa Diop" }, Date.now() - 2 * 3_600_000, "pending", null);
  authStore.getState().setAuthenticated({ company: { id: "cmp_a", name: "Boutique Awa" } });
});

afterEach(() => {
  cleanup();
  authStore.getState().setAnonymous();
  vi.restoreAllMocks();
});

// A real engine over the real sync store; its schedule stays off, ticks are the test's.
async function engine() {
  const created = new SyncEngine({
    transport: {} as never,
    store: await SyncStore.open(() => "cmp_a"),
    entities: [],
    isOnline: () => true,
  });
  vi.spyOn(created, "start").mockReturnValue(() => {});
  return created;
}

async function openPanel() {
  const e = await engine();
  const syncNow = vi.spyOn(e, "syncNow").mockResolvedValue();
  render(
    <SyncProvider createEngine={async () => e}>
      <SyncStatus />
    </SyncProvider>,
  );
  await waitFor(() => expect(screen.getByTestId("sync-status-failed").textContent).toBe("· 1 en échec"));
  expect(screen.getByTestId("sync-status-pending").textContent).toBe("· 1 à envoyer");
  // Two hours of wait while the platform is reachable: late.
  expect(screen.getByTestId("sync-status-dot").style.backgroundColor).toBe("rgb(245, 158, 11)");
  expect(screen.getByTestId("sync-status-open").title).toBe(
    "Envoi en retard : la plus ancienne opération attend depuis 2 h.",
  );
  fireEvent.click(screen.getByTestId("sync-status-open"));
  await waitFor(() => expect(screen.getAllByTestId("unsent-failed-row")).toHaveLength(1));
  return { syncNow };
}

describe("the panel of what has not reached the platform", () => {
  it("shows what waits and since when, and each refusal with its reason", async () => {
    await openPanel();
    expect(screen.getByTestId("unsent-waiting").textContent).toBe("1 client");
    expect(screen.getByTestId("unsent-oldest").textContent).toBe("La plus ancienne attend depuis 2 h.");
    const row = screen.getByTestId("unsent-failed-row");
    expect(row.textContent).toContain("Vente T1-0042");
    expect(row.textContent).toContain("1\u202f500 XOF");
    expect(screen.getByTestId("unsent-failed-reason").textContent).toBe(REASON);
  });

  it("retries a refused sale: pending again, counted again, and a sync asked for", async () => {
    const { syncNow } = await openPanel();
    await act(async () => void fireEvent.click(screen.getByTestId("unsent-retry")));
    await waitFor(() => expect(screen.queryAllByTestId("unsent-failed-row")).toHaveLength(0));
    await waitFor(() => expect(syncNow).toHaveBeenCalledTimes(1));
    const rows = await db.select<{ op_id: string; status: string }[]>("SELECT op_id, status FROM _outbox WHERE entity_id = 'ord-1'");
    expect(rows).toHaveLength(1);
    expect(rows[0]!.status).toBe("pending");
    expect(rows[0]!.op_id).not.toBe("op-ord");
    expect(screen.getByTestId("unsent-notice").textContent).toMatch(/^1 opération renvoyée/);
    expect(screen.queryByTestId("sync-status-failed")).toBeNull();
    expect(screen.getByTestId("sync-status-pending").textContent).toBe("· 2 à envoyer");
    // The sale waits since it was made, not since the retry.
    expect(screen.getByTestId("unsent-oldest").textContent).toBe("La plus ancienne attend depuis 3 h.");
  });

  it("exports the refused and waiting operations to the file the user chose, private to them", async () => {
    await openPanel();
    await act(async () => void fireEvent.click(screen.getByTestId("unsent-export")));
    await waitFor(() => expect(screen.getByTestId("unsent-notice").textContent).toBe(`Fichier enregistré : ${exportFile}`));
    const written = JSON.parse(readFileSync(exportFile, "utf8")) as Record<string, unknown>;
    expect(written).toMatchObject({
      company_id: "cmp_a",
      company_name: "Boutique Awa",
      failed: [{ op_id: "op-ord", last_error: REASON, payload: ORDER }],
      pending: [{ op_id: "op-cus", payload: { id: "cus-1", name: "Awa Diop" } }],
    });
    expect(statSync(exportFile).mode & 0o777).toBe(0o600);
  });

  it("« Tout réessayer » sends every refusal again and syncs at once", async () => {
    const { syncNow } = await openPanel();
    await act(async () => void fireEvent.click(screen.getByTestId("unsent-retry-all")));
    await waitFor(() => expect(syncNow).toHaveBeenCalledTimes(1));
    expect(await db.select("SELECT status FROM _outbox WHERE entity_id = 'ord-1'")).toEqual([{ status: "pending" }]);
    expect((screen.getByTestId("unsent-retry-all") as HTMLButtonElement).disabled).toBe(true);
  });

  it("a retry the database refuses says so and leaves the refusal listed", async () => {
    const { syncNow } = await openPanel();
    await db.execute("CREATE TRIGGER refuse_requeue BEFORE INSERT ON _outbox BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    try {
      vi.spyOn(console, "error").mockImplementation(() => {});
      await act(async () => void fireEvent.click(screen.getByTestId("unsent-retry")));
      await waitFor(() => expect(screen.getByTestId("unsent-notice").textContent).toBe(UNSENT_RETRY_FAILED));
      expect(screen.getAllByTestId("unsent-failed-row")).toHaveLength(1);
      expect(syncNow).not.toHaveBeenCalled();
    } finally {
      await db.execute("DROP TRIGGER refuse_requeue");
    }
  });

  it("lists another company's waiting work under its name, apart from what this session sends", async () => {
    localStorage.setItem("vorena.sync.companyNames", JSON.stringify({ cmp_b: "Boutique Centre" }));
    await db.execute(
      "INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status) " +
        "VALUES ('op-b', 'orders', 'ord-b', 'create', NULL, ?, ?, 'pending')",
      [JSON.stringify({ ...ORDER, id: "ord-b", company_id: "cmp_b", reference: "T2-0001" }), Date.now() - 50 * 3_600_000],
    );
    await openPanel();
    expect(screen.getByTestId("unsent-waiting").textContent).toBe("1 client");
    expect(screen.getByTestId("unsent-oldest").textContent).toBe("La plus ancienne attend depuis 2 h.");
    expect(screen.getByTestId("unsent-other-company").textContent).toBe("En attente de la connexion de Boutique Centre : 1 vente");
    localStorage.removeItem("vorena.sync.companyNames");
  });
});

describe("with nothing to act on", () => {
  it("says no operation was refused, and offers neither export nor retry", async () => {
    await db.execute("DELETE FROM _outbox");
    const e = await engine();
    render(
      <SyncProvider createEngine={async () => e}>
        <SyncStatus />
      </SyncProvider>,
    );
    fireEvent.click(screen.getByTestId("sync-status-open"));
    await waitFor(() => expect(screen.getByTestId("unsent-waiting").textContent).toBe("Rien n'attend."));
    expect(screen.getByTestId("unsent-panel").textContent).toContain("Aucune opération refusée.");
    expect((screen.getByTestId("unsent-export") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId("unsent-retry-all") as HTMLButtonElement).disabled).toBe(true);
  });
});
