// @vitest-environment jsdom
// The journal's lasting alert over the real database preparation; the host's check is scripted.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { authStore } from "../auth/store";
import type { JournalCheck } from "../pos/journal/journalCommands";
import { createJournalHealth, type JournalHealth } from "../pos/journal/journalHealth";
import { journalRows } from "../pos/journal/test-support";
import { DatabaseProvider, useDatabasePreparation } from "../providers/DatabaseProvider";
import { useHostTransport } from "../test/host";
import { JournalAlert } from "./JournalAlert";

const ALTERED = "Journal des ventes altéré à partir de l'enregistrement n° 12 : empreinte incorrecte.";
const DEVICE = `T${Date.now().toString(36).toUpperCase()}`;

let answers: JournalCheck[];
let asked: [string, string, boolean][];
let health: JournalHealth;

beforeEach(() => {
  useHostTransport();
  answers = [];
  asked = [];
  health = createJournalHealth({
    verify: async (companyId, deviceCode, full) => {
      asked.push([companyId, deviceCode, full]);
      return answers.shift() ?? { ok: true, checked: 0, lastSeq: 0 };
    },
    log: async () => {},
  });
});
afterEach(() => {
  cleanup();
  authStore.setState({ status: "anonymous", user: null });
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));
let preparation: Promise<unknown> | null = null;
function Spy() {
  preparation = useDatabasePreparation();
  return null;
}

function show() {
  return render(
    <DatabaseProvider>
      <Spy />
      <JournalAlert health={health} deviceCode={() => DEVICE} />
    </DatabaseProvider>,
  );
}

describe("JournalAlert", () => {
  it("checks once the database and the company are known, shows the host's line, and goes only when a check holds", async () => {
    answers.push({ ok: false, seq: 12, message: ALTERED }, { ok: true, checked: 14, lastSeq: 14 });
    show();
    await preparation;
    await settle();
    // Signed out: no company, nothing to check.
    expect(asked).toEqual([]);

    await act(async () => authStore.setState({ status: "authenticated", user: { sub: 7, name: "Awa", company: { id: "co1", name: "Akwa" } } }));
    await waitFor(() => expect(screen.queryByTestId("journal-alert")).not.toBeNull());
    expect(asked).toEqual([["co1", DEVICE, false]]);
    expect(screen.getByTestId("journal-alert-text").textContent).toBe(ALTERED);
    expect(screen.getByRole("alert")).toBeTruthy();
    // Nothing closes it but a check that holds.
    expect(screen.queryByRole("button")).toBeNull();

    await act(async () => void (await health.check(true)));
    expect(screen.queryByTestId("journal-alert")).toBeNull();
    const db = (await preparation) as Parameters<typeof journalRows>[0];
    expect((await journalRows(db, "co1", DEVICE)).map((r) => r.kind)).toEqual(["journal_verified"]);
  });

  it("shows nothing while the chain holds", async () => {
    authStore.setState({ status: "authenticated", user: { sub: 7, company: { id: "co1" } } });
    const { container } = show();
    await waitFor(() => expect(asked).toHaveLength(1));
    await settle();
    expect(asked).toHaveLength(1);
    expect(container.innerHTML).toBe("");
  });
});
