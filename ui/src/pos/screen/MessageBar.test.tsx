// @vitest-environment jsdom
// What the platform refused, told in the message bar: a real engine over the real sync store,
// whose push a stand-in platform answers with a refusal, and the screen's real store.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore } from "../../auth/store";
import { openDatabase, setTransport, type Database } from "../../bridge";
import { SyncProvider } from "../../providers/SyncProvider";
import { SyncEngine } from "../../sync/engine";
import { SyncStore } from "../../sync/store";
import type { OutboxOperation } from "../../sync/types";
import { bridgeHome, type BridgeHome } from "../../test/bridgeHome";
import { createPosStore, type PosStore } from "../posStore";
import { MessageBar } from "./MessageBar";
import { useRefusalNotice } from "./useRefusalNotice";
import { PosStoreContext } from "./usePos";

const REASON = "Stock insuffisant pour Savon noir.";
let db: Database;
let pos: PosStore;

// A host of its own: the panel opens the application's database.
let home: BridgeHome;
beforeAll(async () => {
  home = bridgeHome();
  setTransport((await home.start()).transport);
  db = await openDatabase();
});
afterAll(async () => {
  setTransport(null);
  await home.dispose();
});

beforeEach(async () => {
  await db.execute("DELETE FROM _outbox");
  const queue = (opId: string, entity: string, id: string, payload: unknown, at: number) =>
    db.execute(
      "INSERT INTO _outbox (op_id, entity, entity_id, op_type, base_version, payload, created_at, status) VALUES (?, ?, ?, 'create', NULL, ?, ?, 'pending')",
      [opId, entity, id, JSON.stringify(payload), at],
    );
  await queue("op-ord", "orders", "ord-1", { id: "ord-1", company_id: "cmp_a", reference: "T1-0042", amount: 1500 }, 1000);
  await queue("op-pay", "payments", "pay-1", { id: "pay-1", company_id: "cmp_a", order_id: "ord-1", metadata: { offline_reference: "T1-0042" } }, 1001);
  authStore.getState().setAuthenticated({ company: { id: "cmp_a", name: "Boutique Awa" } });
  pos = createPosStore({ db });
});

afterEach(() => {
  cleanup();
  pos.getState().dispose();
  authStore.getState().setAnonymous();
  vi.restoreAllMocks();
});

// Every operation pushed is refused with REASON.
async function refusingEngine() {
  const engine = new SyncEngine({
    transport: {
      push: async ({ operations }: { operations: OutboxOperation[] }) => ({
        results: operations.map((op) => ({ op_id: op.op_id, status: "rejected", error: REASON })),
      }),
      pull: async () => ({ changes: {}, next_cursor: null, has_more: false }),
    } as never,
    store: await SyncStore.open(() => "cmp_a"),
    entities: [],
    isOnline: () => true,
    log: () => {},
  });
  vi.spyOn(engine, "start").mockReturnValue(() => {});
  return engine;
}

function Bar() {
  const { refusal, dismiss } = useRefusalNotice();
  return <MessageBar refusal={refusal} onDismissRefusal={dismiss} />;
}

/** The bar on the till's store, under a sync session whose engine the platform refuses. */
async function shownWithRefusingEngine() {
  const engine = await refusingEngine();
  render(
    <SyncProvider createEngine={async () => engine}>
      <PosStoreContext.Provider value={pos}>
        <Bar />
      </PosStoreContext.Provider>
    </SyncProvider>,
  );
  await waitFor(() => expect(screen.getByTestId("pos-message-slot")).toBeTruthy());
  return engine;
}

const text = () => screen.queryByTestId("pos-message-text")?.textContent ?? null;

describe("a refusal of the platform in the message bar", () => {
  it("names the sale and the reason, opens the panel, outlasts information and goes only when closed", async () => {
    const engine = await shownWithRefusingEngine();
    await act(() => engine.tick());
    const refused = `La plateforme a refusé 2 opérations, dont la vente T1-0042 : ${REASON}`;
    await waitFor(() => expect(text()).toBe(refused));
    expect(screen.getByTestId("pos-message").getAttribute("role")).toBe("alert");

    // A scan's information passes under it; an error of the cashier's own shows over it until closed.
    act(() => pos.getState().showMessage("Savon noir ajouté au panier."));
    expect(text()).toBe(refused);
    act(() => pos.getState().showMessage("Stock épuisé.", "error"));
    expect(text()).toBe("Stock épuisé.");
    fireEvent.click(screen.getByRole("button", { name: "Fermer le message" }));
    expect(text()).toBe(refused);

    fireEvent.click(screen.getByTestId("pos-message-show-unsent"));
    await waitFor(() => expect(screen.getAllByTestId("unsent-failed-row")).toHaveLength(2));
    expect(screen.getAllByTestId("unsent-failed-reason").map((r) => r.textContent)).toEqual([REASON, REASON]);
    fireEvent.click(screen.getByRole("button", { name: "Fermer le message" }));
    expect(text()).toBeNull();
  });

  it("goes once no refused operation is left, so the next sale's message shows", async () => {
    const engine = await shownWithRefusingEngine();
    await act(() => engine.tick());
    await waitFor(() => expect(text()).toMatch(/^La plateforme a refusé/));
    // Retried and taken by the platform: the refused rows are gone.
    await db.execute("DELETE FROM _outbox");
    await act(() => engine.refreshOutbox());
    await waitFor(() => expect(text()).toBeNull());
    act(() => pos.getState().showMessage("Vente T1-0043 enregistrée."));
    expect(text()).toBe("Vente T1-0043 enregistrée.");
  });
});
