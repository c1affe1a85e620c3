import { describe, expect, it } from "vitest";
import { INITIAL_SYNC_STATE, type SyncProgress, type SyncState } from "./state";
import { networkView, syncStatusView } from "./statusView";

const state = (fields: Partial<SyncState>): SyncState => ({ ...INITIAL_SYNC_STATE, ...fields });
// 14:05 local time, whatever the machine's zone.
const at1405 = new Date(2025, 2, 9, 14, 5, 59).getTime();

describe("syncStatusView", () => {
  it.each<[string, SyncState | null, { dotColor: string; label: string }]>([
    ["no engine", null, { dotColor: "#10b981", label: "En attente" }],
    ["idle, never synced", state({}), { dotColor: "#10b981", label: "En attente" }],
    ["idle after a success", state({ lastSyncAt: at1405 }), { dotColor: "#10b981", label: "À jour · 14:05" }],
    ["syncing", state({ status: "syncing", lastSyncAt: at1405 }), { dotColor: "#f59e0b", label: "Synchronisation…" }],
    ["offline", state({ status: "offline" }), { dotColor: "#94a3b8", label: "Hors ligne" }],
    ["error", state({ status: "error", lastError: "x" }), { dotColor: "#f59e0b", label: "Erreur de synchronisation" }],
    ["unauthorized", state({ status: "unauthorized", lastError: "x" }), { dotColor: "#ef4444", label: "Reconnexion requise" }],
  ])("%s", (_case, input, expected) => {
    expect(syncStatusView(input)).toMatchObject(expected);
  });

  it.each<[string, SyncState, SyncProgress, string]>([
    ["first pull under way", state({ status: "syncing" }), { entity: "products", items: 12400 },
      "Première synchronisation… 12\u202f400 éléments (produits)"],
    ["one change, an entity without a French name", state({ status: "syncing" }), { entity: "widgets", items: 1 },
      "Première synchronisation… 1 élément (widgets)"],
    // A progress left over never hides the outcome of the tick.
    ["failed during the first pull", state({ status: "error", lastError: "x" }), { entity: "products", items: 500 },
      "Erreur de synchronisation"],
  ])("%s", (_case, input, progress, label) => {
    expect(syncStatusView(input, progress).label).toBe(label);
  });

  it("pads the hour and minute to two digits", () => {
    expect(syncStatusView(state({ lastSyncAt: new Date(2025, 0, 1, 7, 3).getTime() })).label).toBe("À jour · 07:03");
  });

  it("the tooltip is the last error, absent without one", () => {
    expect(syncStatusView(state({ status: "error", lastError: "Sync request failed (500) at u" })).tooltip).toBe(
      "Sync request failed (500) at u",
    );
    expect(syncStatusView(state({ status: "offline" })).tooltip).toBeUndefined();
    expect(syncStatusView(null).tooltip).toBeUndefined();
  });

  it.each<[number, string | undefined]>([
    [0, undefined],
    [1, "· 1 à envoyer"],
    [12, "· 12 à envoyer"],
  ])("%i pending → %s", (pendingCount, text) => {
    expect(syncStatusView(state({ status: "error", pendingCount })).pendingText).toBe(text);
  });

  it("counts the refused operations beside the waiting ones", () => {
    const view = syncStatusView(state({ pendingCount: 3, failedCount: 2 }));
    expect([view.pendingText, view.failedText]).toEqual(["· 3 à envoyer", "· 2 en échec"]);
    expect(syncStatusView(state({ pendingCount: 3 })).failedText).toBeUndefined();
  });

  describe("the age of what waits", () => {
    const now = at1405;
    const minutes = (n: number) => now - n * 60_000;
    const GREEN = "#10b981";
    const AMBER = "#f59e0b";
    const RED = "#ef4444";
    const GREY = "#94a3b8";
    it.each<[string, Partial<SyncState>, string, string | undefined]>([
      ["nothing waits", { lastSyncAt: now }, GREEN, undefined],
      ["waits 59 minutes", { lastSyncAt: now, pendingCount: 1, oldestPendingAt: minutes(59) }, GREEN, undefined],
      ["waits 2 hours", { lastSyncAt: now, pendingCount: 4, oldestPendingAt: minutes(120) }, AMBER,
        "Envoi en retard : la plus ancienne opération attend depuis 2 h."],
      ["waits 25 hours, the last tick failed", { status: "error", lastError: "Erreur 500", pendingCount: 1, oldestPendingAt: minutes(25 * 60) },
        RED, "Envoi en retard : la plus ancienne opération attend depuis 25 h. Erreur 500"],
      ["waits 3 days", { pendingCount: 1, oldestPendingAt: minutes(3 * 24 * 60) }, RED,
        "Envoi en retard : la plus ancienne opération attend depuis 3 j."],
      // Being offline is the reason already shown.
      ["waits 3 days offline", { status: "offline", pendingCount: 1, oldestPendingAt: minutes(3 * 24 * 60) }, GREY, undefined],
      ["an old date with nothing pending", { lastSyncAt: now, pendingCount: 0, oldestPendingAt: minutes(3000) }, GREEN, undefined],
    ])("%s", (_case, fields, dotColor, tooltip) => {
      const view = syncStatusView(state(fields), null, now);
      expect([view.dotColor, view.tooltip]).toEqual([dotColor, tooltip]);
    });
  });
});

describe("networkView", () => {
  it("online and offline", () => {
    expect(networkView(true)).toEqual({ dotColor: "#10b981", label: "En ligne", tooltip: "Connecté à Internet" });
    expect(networkView(false)).toEqual({ dotColor: "#f59e0b", label: "Hors ligne", tooltip: "Mode hors-ligne" });
  });
});
