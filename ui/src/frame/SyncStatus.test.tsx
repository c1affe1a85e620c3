// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { authStore } from "../auth/store";
import { SyncEngine } from "../sync/engine";
import { SyncProvider, useSync } from "../providers/SyncProvider";
import { SyncStatus } from "./SyncStatus";

// A real engine that never ticks by itself here; its state is driven by the test.
function quietEngine() {
  const engine = new SyncEngine({
    transport: {} as never,
    store: {} as never,
    entities: [],
    isOnline: () => false,
  });
  vi.spyOn(engine, "start").mockReturnValue(() => {});
  return engine;
}

afterEach(() => {
  cleanup();
  authStore.getState().setAnonymous();
  vi.restoreAllMocks();
});

describe("sync status", () => {
  it("waits, disabled, while no engine runs", () => {
    render(
      <SyncProvider createEngine={() => new Promise(() => {})}>
        <SyncStatus />
      </SyncProvider>,
    );
    expect(screen.getByTestId("sync-status-label").textContent).toBe("En attente");
    expect((screen.getByTestId("sync-now") as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the engine's state and runs a tick on demand", async () => {
    const engine = quietEngine();
    const syncNow = vi.spyOn(engine, "syncNow").mockResolvedValue();
    authStore.getState().setAuthenticated({ company: { id: "cmp_a" } });
    const createEngine = async () => engine;
    render(
      <SyncProvider createEngine={createEngine}>
        <SyncStatus />
      </SyncProvider>,
    );
    await act(async () => {});
    const label = screen.getByTestId("sync-status-label");
    expect(label.textContent).toBe("En attente");

    const at = new Date(2026, 11, 15, 14, 5).getTime();
    act(() => engine.state.setState({ status: "idle", lastSyncAt: at, pendingCount: 3 }));
    expect(label.textContent).toBe("À jour · 14:05");
    expect(screen.getByTestId("sync-status-pending").textContent).toBe("· 3 à envoyer");

    act(() => engine.state.setState({ status: "error", lastError: "Sync request failed (500) at http://x/apply" }));
    expect(label.textContent).toBe("Erreur de synchronisation");
    expect(label.parentElement!.title).toBe("Sync request failed (500) at http://x/apply");

    act(() => engine.state.setState({ status: "offline", lastError: null, pendingCount: 0 }));
    expect(label.textContent).toBe("Hors ligne");
    expect(label.parentElement!.hasAttribute("title")).toBe(false);
    expect(screen.queryByTestId("sync-status-pending")).toBeNull();

    await act(async () => void fireEvent.click(screen.getByTestId("sync-now")));
    expect(syncNow).toHaveBeenCalledTimes(1);
  });

  // A first pull moves its count at every page; the screens around the status slot stay put.
  it("shows each page's count without rendering the other users of the sync state again", async () => {
    const engine = quietEngine();
    authStore.getState().setAuthenticated({ company: { id: "cmp_a" } });
    let renders = 0;
    function StateUser() {
      renders += 1;
      return <span data-testid="state-user">{useSync().state?.status ?? "none"}</span>;
    }
    render(
      <SyncProvider createEngine={async () => engine}>
        <StateUser />
        <SyncStatus />
      </SyncProvider>,
    );
    await act(async () => {});
    act(() => engine.state.setState({ status: "syncing" }));
    const before = renders;
    const label = screen.getByTestId("sync-status-label");
    for (const items of [500, 1000, 1500]) {
      act(() => engine.progress.setState({ entity: "taxes", items }, true));
      expect(label.textContent).toContain(`${items.toLocaleString("fr-FR")} éléments (taxes)`);
    }
    expect(renders).toBe(before);
    expect(screen.getByTestId("state-user").textContent).toBe("syncing");
  });

  it("spins its icon while a tick runs, but not beside a first pull's moving count", async () => {
    const engine = quietEngine();
    authStore.getState().setAuthenticated({ company: { id: "cmp_a" } });
    render(
      <SyncProvider createEngine={async () => engine}>
        <SyncStatus />
      </SyncProvider>,
    );
    await act(async () => {});
    const spinning = () => screen.getByTestId("sync-now").querySelector("svg")!.classList.contains("animate-spin");
    const label = screen.getByTestId("sync-status-label");

    act(() => engine.state.setState({ status: "syncing" }));
    expect(spinning()).toBe(true);
    act(() => engine.progress.setState({ entity: "products", items: 12400 }, true));
    expect(label.textContent).toBe("Première synchronisation… 12\u202f400 éléments (produits)");
    expect(spinning()).toBe(false);
    act(() => engine.progress.setState(null, true));
    expect(spinning()).toBe(true);
    act(() => engine.state.setState({ status: "idle", lastSyncAt: Date.now() }));
    expect(spinning()).toBe(false);
  });
});
