// @vitest-environment jsdom
// The cash control panel and its dialogs on the screen's real store, a database pulled from a
// platform simulator of this file's own, and the real admin client speaking to that simulator.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createAdminClient } from "../../admin/client";
import type { Database } from "../../bridge";
import { entityHandlerRegistry } from "../../sync/handlers";
import { freshDatabase } from "../../sync/handlers/test-support";
import { onlineStore } from "../../sync/online";
import { SyncEngine } from "../../sync/engine";
import { SyncStore } from "../../sync/store";
import { syncBaseUrl, SyncTransport } from "../../sync/transport";
import { recordingFetch, type SentRequest } from "../../test/recordingFetch";
import { DEMO_COMPANY_ID, DEMO_MANAGER_EMAIL, startSim } from "../../test/sim";
import {
  APPROVAL_MESSAGE,
  CLOSED_MESSAGE,
  CLOSED_TEXT,
  EXPECTED_BY_PLATFORM_TEXT,
  NO_DENOMINATIONS_TEXT,
  OFFLINE_TEXT,
  OPENED_MESSAGE,
  SESSION_GONE_TEXT,
  UNREACHABLE_MESSAGE,
} from "../cash/cash";
import type { AdminRequest } from "../cash/requests";
import { posDeviceCode } from "../ids";
import { chainFault, journalRows } from "../journal/test-support";
import { createPosStore, type PosStore } from "../posStore";
import { CashPanel } from "./CashPanel";
import { authStore } from "../../auth/store";
import { formatAmount } from "../../lib/format";
import { SyncProvider } from "../../providers/SyncProvider";
import { SYNC_REQUESTED_EVENT } from "../../sync/state";
import { PosStoreContext } from "./usePos";

const ADDRESS = "sqlite:pos-cash-panel-test.db";
const MANAGER_ID = "usr_gerant_akwa";
const CASH_AKWA = "tra_caisse_akwa";
const ADMIN = "/2023-11/admin";

let sim: Awaited<ReturnType<typeof startSim>>;
let db: Database;
let syncStore: SyncStore;
let pos: PosStore;
let sent: SentRequest[];
/** Every admin request the panel made, as it made it, with its outcome. */
let calls: { path: string; done: Promise<unknown> }[];
let request: AdminRequest;
/** While true, every admin request fails as fetch does when the platform cannot be reached. */
let unreachable: boolean;

// One pull of the demo company serves every test: a reset simulator seeds the same records again.
beforeAll(async () => {
  sim = await startSim();
  db = await freshDatabase(ADDRESS);
  for (const table of ["_outbox", "_sync_state", "_local_identity"]) await db.execute(`DELETE FROM ${table}`);
  syncStore = await SyncStore.open(() => DEMO_COMPANY_ID, ADDRESS);
  await syncEngine((await sim.issueToken()).accessToken).tick();
}, 120_000);
afterAll(() => sim?.stop());

async function control(method: string, path: string, body?: unknown) {
  const response = await fetch(sim.url + path, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
  return (await response.json()) as Record<string, unknown>;
}

function syncEngine(token: string) {
  const transport = new SyncTransport({
    baseUrl: syncBaseUrl(sim.url),
    getToken: () => token,
    getCompanyId: () => DEMO_COMPANY_ID,
    deviceId: "cash-panel-test-device",
  });
  return new SyncEngine({ transport, store: syncStore, entities: entityHandlerRegistry.entities, isOnline: () => true });
}

let engine: SyncEngine;

beforeEach(async () => {
  await sim.reset();
  // The sales of earlier tests stay local: the reset platform never saw them.
  for (const table of ["_outbox", "order_products", "orders", "payments", "pos_counters", "pos_drafts"]) {
    await db.execute(`DELETE FROM ${table}`);
  }
  engine = syncEngine((await sim.issueToken()).accessToken);
  localStorage.clear();
  onlineStore.getState().setOnline(true);
  sent = [];
  const client = createAdminClient({
    apiUrl: sim.url,
    fetchEmbedToken: async () => {
      const { accessToken, companyId } = await sim.issueToken(DEMO_MANAGER_EMAIL, "embed");
      return { accessToken, companyId };
    },
    fetch: recordingFetch(sent),
  });
  calls = [];
  unreachable = false;
  request = (path, options) => {
    const done = unreachable ? Promise.reject(new TypeError("Load failed")) : client.request(path, options);
    calls.push({ path, done: done.catch(() => {}) });
    return done;
  };
}, 60_000);

afterEach(() => {
  cleanup();
  pos?.getState().dispose();
});

/** The screen's store for the manager, started on the pulled data; `flags` overrides what was synced. */
async function renderPanel(flags: Partial<ReturnType<PosStore["getState"]>["flags"]> = {}) {
  pos = createPosStore({ db });
  await pos.getState().start(DEMO_COMPANY_ID, MANAGER_ID);
  pos.cart.setState({ flags: { ...pos.getState().flags, ...flags } });
  render(
    <PosStoreContext.Provider value={pos}>
      <CashPanel request={request} db={db} />
    </PosStoreContext.Provider>,
  );
}

const panel = () => screen.queryByTestId("pos-cash-panel");
const panelText = () => screen.getByTestId("pos-cash-panel-text").textContent?.replace(/[\u202f\u00a0]/g, " ");
const panelButton = () => screen.queryByTestId("pos-cash-panel-action");
const message = () => pos.getState().message;
const adminCalls = () => sent.map((s) => `${s.method ?? "GET"} ${new URL(s.url).pathname.replace(ADMIN, "")}`);
const settled = () => Promise.all(calls.map((c) => c.done));
const waitForText = (text: string | RegExp) =>
  waitFor(() => expect(panelText()).toMatch(typeof text === "string" ? new RegExp(`^${escape(text)}$`) : text));
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function dialog(testId: string) {
  const node = screen.getByTestId(testId);
  const button = (name: string) => within(node).getByRole("button", { name }) as HTMLButtonElement;
  return { node, button, text: () => node.textContent?.replace(/[\u202f\u00a0]/g, " ") ?? "" };
}

/** The names of the dialog's count fields, in order. */
const countLabels = (node: HTMLElement) =>
  within(node)
    .getAllByTestId("pos-cash-count")
    .map((f) => f.closest("label")?.textContent?.replace(/[\u202f\u00a0]/g, " ").trim());

/** The dialog's count field named `label` ("Billet de 10 000 FCFA"). */
function countField(node: HTMLElement, label: string): HTMLInputElement {
  const index = countLabels(node).indexOf(label);
  expect(index, label).toBeGreaterThanOrEqual(0);
  return within(node).getAllByTestId("pos-cash-count")[index] as HTMLInputElement;
}

/** Focuses `field` as a tap or Tab would; true when its whole text was selected for replacing. */
function selectedOnFocus(field: HTMLInputElement): boolean {
  const select = vi.spyOn(field, "select");
  act(() => field.focus());
  const selected = select.mock.calls.length > 0;
  select.mockRestore();
  return selected;
}

const expectedLine = () => screen.getByTestId("pos-cash-expected");
const expectedText = () => expectedLine().textContent?.replace(/[\u202f\u00a0]/g, " ");
const openAtZero = () =>
  request("/admin/cash-register-sessions", { method: "POST", body: { treasury_account_id: CASH_AKWA, balance_start: 0 } }) as Promise<{
    session: { id: string };
  }>;

async function click(button: HTMLElement) {
  await act(async () => {
    fireEvent.click(button);
  });
}

async function sellSavonNoir(count: number): Promise<number> {
  await waitFor(() => expect(pos.getState().items.some((i) => i.title === "Savon noir")).toBe(true));
  const item = pos.getState().items.find((i) => i.title === "Savon noir")!;
  for (let i = 0; i < count; i++) expect(pos.getState().chooseItem(item, "tile")).toBe("added");
  const total = item.price * count;
  const stored = await pos.getState().completeSale(
    [
      {
        treasuryAccountId: CASH_AKWA, treasuryAccountLabel: "Caisse Akwa", method: "cash", methodLabel: "Caisse Akwa",
        amount: total, amountReceived: total, changeAmount: 0, printReceipt: false,
      },
    ],
    { companyName: null, cashier: null, syncNow: () => {} },
  );
  expect(stored).toBe(true);
  await engine.tick();
  return total;
}

// A sale is stored, pushed and pulled for real: more than the default few seconds.
describe("a drawer opened, sold from and closed", { timeout: 30_000 }, () => {
  it("opens with a counted float, takes a cash sale, and closes on the count the platform expects", async () => {
    await renderPanel();
    await waitForText(CLOSED_TEXT);
    expect(adminCalls()).toEqual(["GET /cash-register-sessions/active"]);

    expect(panelButton()?.textContent).toBe("Ouvrir la caisse");
    await click(panelButton()!);
    const opening = dialog("pos-cash-open-dialog");
    await waitFor(() => expect(within(opening.node).getAllByTestId("pos-cash-count")).toHaveLength(11));
    // Counting starts at once: the first count has the focus, not the dialog's close button.
    expect(document.activeElement).toBe(within(opening.node).getAllByTestId("pos-cash-count")[0]);
    // The platform's names tell the coin of 500 from the note of 500.
    expect(countLabels(opening.node).slice(4, 7)).toEqual(["Pièce de 100 FCFA", "Pièce de 500 FCFA", "Billet de 500 FCFA"]);
    expect(within(opening.node).getByRole("button", { name: "Caisse Akwa" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(countField(opening.node, "Billet de 10 000 FCFA"), { target: { value: "2" } });
    fireEvent.change(countField(opening.node, "Billet de 500 FCFA"), { target: { value: "2" } });
    fireEvent.change(countField(opening.node, "Pièce de 5 FCFA"), { target: { value: "-3" } });
    expect(selectedOnFocus(countField(opening.node, "Billet de 10 000 FCFA"))).toBe(true);
    expect(opening.text()).toContain("Fond de caisse : 21 000 FCFA");
    await click(opening.button("Ouvrir la session"));

    await waitFor(() => expect(screen.queryByTestId("pos-cash-open-dialog")).toBeNull());
    expect(message()).toEqual({ text: OPENED_MESSAGE, tone: "info" });
    expect(panelText()).toMatch(/^Caisse ouverte · Caisse Akwa · depuis \d\d:\d\d · attendu 21 000 FCFA$/);
    expect(sent.at(-1)).toMatchObject({
      method: "POST",
      body: {
        treasury_account_id: CASH_AKWA,
        balance_start: 21000,
        cash_count_details: [
          { denomination_id: "den_xaf_billet_500", quantity: 2 },
          { denomination_id: "den_xaf_billet_10000", quantity: 2 },
        ],
      },
    });

    expect(await sellSavonNoir(3)).toBe(3000);
    // No periodic refresh: the panel keeps the figure it was given.
    expect(panelText()).toContain("attendu 21 000 FCFA");

    // The closing asks again: the count is compared with what the platform expects now.
    await click(panelButton()!);
    const closing = dialog("pos-cash-close-dialog");
    await waitFor(() => expect(within(closing.node).getAllByTestId("pos-cash-count")).toHaveLength(11));
    expect(document.activeElement).toBe(within(closing.node).getAllByTestId("pos-cash-count")[0]);
    await waitFor(() => expect(expectedText()).toBe("Solde attendu : 24 000 FCFA"));
    expect(panelText()).toContain("attendu 21 000 FCFA");
    // Nothing counted yet is 24 000 short: the main button leads on to a reason, and waits.
    expect(closing.button("Continuer").disabled).toBe(true);
    fireEvent.change(countField(closing.node, "Billet de 10 000 FCFA"), { target: { value: "2" } });
    fireEvent.change(countField(closing.node, "Billet de 2 000 FCFA"), { target: { value: "2" } });
    expect(closing.text()).toContain("Montant compté : 24 000 FCFA");
    expect(screen.getByTestId("pos-cash-difference").textContent?.replace(/[\u202f\u00a0]/g, " ")).toBe("Écart : 0 FCFA");
    expect(screen.getByTestId("pos-cash-difference").dataset.tone).toBe("ok");
    await click(closing.button("Clôturer"));

    await waitFor(() => expect(screen.queryByTestId("pos-cash-close-dialog")).toBeNull());
    expect(message()).toEqual({ text: CLOSED_MESSAGE, tone: "info" });
    await waitForText(CLOSED_TEXT);
    const [session] = await sim.records(DEMO_COMPANY_ID, "cash_register_sessions");
    expect(session).toMatchObject({ status: "closed", balance_counted: 24000, difference: 0, difference_reason: "none" });
    expect(adminCalls()).toEqual([
      "GET /cash-register-sessions/active",
      "GET /cash-denominations",
      "POST /cash-register-sessions",
      // The closing dialog asks for the session again before comparing.
      "GET /cash-register-sessions/active",
      "GET /cash-register-sessions/enums",
      "GET /cash-denominations",
      "POST /cash-register-sessions/" + String(session!.id) + "/close",
      "GET /cash-register-sessions/active",
    ]);
    // The opening, the sale with its tender, the closing: the platform's session named in both.
    const chain = await journalRows(db, DEMO_COMPANY_ID, posDeviceCode());
    expect(chainFault(chain)).toBeNull();
    expect(chain.map((r) => r.kind)).toEqual(["cash_opened", "sale", "payment", "cash_closed"]);
    const bodies = chain.map((r) => JSON.parse(r.body) as Record<string, unknown>);
    expect(bodies[0]).toEqual({ session_id: String(session!.id), at: chain[0]!.recorded_at, by: null, by_name: null, amount: 21000 });
    expect(bodies[3]).toEqual({ session_id: String(session!.id), at: chain[3]!.recorded_at, by: null, by_name: null, amount: 24000, expected: 24000 });
  });

  it("without denominations: a zero float, then 60 short asks a reason and the platform holds the closing", async () => {
    await control("POST", "/__control/denominations", { currency_code: "XAF", data: [] });
    await control("POST", "/__control/cash", { approval_threshold: 50 });
    await renderPanel();
    await waitForText(CLOSED_TEXT);
    await click(panelButton()!);
    const opening = dialog("pos-cash-open-dialog");
    await waitFor(() => expect(opening.text()).toContain(NO_DENOMINATIONS_TEXT));
    // Nothing to count: the focus rests on the chosen account.
    expect(document.activeElement).toBe(opening.button("Caisse Akwa"));
    expect(opening.text()).toContain("Fond de caisse : 0 FCFA");
    fireEvent.change(within(opening.node).getByLabelText("Remarques (optionnel)"), { target: { value: "  ouverture  " } });
    await click(opening.button("Ouvrir la session"));
    await waitForText(/^Caisse ouverte · Caisse Akwa · depuis \d\d:\d\d · attendu 0 FCFA$/);
    expect(sent.at(-1)?.body).toEqual({ treasury_account_id: CASH_AKWA, balance_start: 0, metadata: { notes: "ouverture" } });

    await sellSavonNoir(1);
    act(() => onlineStore.getState().setOnline(false));
    act(() => onlineStore.getState().setOnline(true));
    await waitForText(/attendu 1 000 FCFA$/);

    await click(panelButton()!);
    const closing = dialog("pos-cash-close-dialog");
    const amount = await waitFor(() => within(closing.node).getByTestId("pos-cash-amount") as HTMLInputElement);
    expect(document.activeElement).toBe(amount);
    await waitFor(() => expect(expectedText()).toBe("Solde attendu : 1 000 FCFA"));
    fireEvent.change(amount, { target: { value: "940" } });
    const difference = screen.getByTestId("pos-cash-difference");
    expect(difference.textContent?.replace(/[\u202f\u00a0]/g, " ")).toBe("Écart : -60 FCFA");
    expect(difference.dataset.tone).toBe("warning");
    await click(closing.button("Continuer"));

    expect(closing.text()).toContain("Un écart a été constaté — indiquez la raison.");
    expect(closing.text()).toContain("Écart de -60 FCFA par rapport au solde attendu.");
    const reason = within(closing.node).getByTestId("pos-cash-reason") as HTMLSelectElement;
    await waitFor(() => expect(reason.options.length).toBeGreaterThan(1));
    expect([...reason.options].map((o) => [o.value, o.text])).toEqual([
      ["", "Choisir une raison…"],
      ["counting_error", "Erreur de comptage"],
      ["change_error", "Erreur de rendu de monnaie"],
      ["unrecorded_sale", "Vente non enregistrée"],
      ["unrecorded_expense", "Dépense non enregistrée"],
      ["theft_or_loss", "Vol ou perte"],
      ["other", "Autre"],
    ]);
    expect(closing.button("Clôturer").disabled).toBe(true);
    // Back to the count and forth again: the entries stay.
    await click(closing.button("Retour"));
    const kept = within(closing.node).getByTestId("pos-cash-amount") as HTMLInputElement;
    expect(kept.value).toBe("940");
    // Typing a new count replaces the one kept.
    expect(selectedOnFocus(kept)).toBe(true);
    await click(closing.button("Continuer"));
    fireEvent.change(within(closing.node).getByTestId("pos-cash-reason"), { target: { value: "change_error" } });
    fireEvent.change(within(closing.node).getByLabelText("Remarques (optionnel)"), { target: { value: "rendu sur 10 000 " } });
    await click(closing.button("Clôturer"));

    await waitFor(() => expect(screen.queryByTestId("pos-cash-close-dialog")).toBeNull());
    expect(message()).toEqual({ text: APPROVAL_MESSAGE, tone: "info" });
    const closeCall = sent.find((s) => s.url.endsWith("/close"));
    expect(closeCall?.body).toEqual({ balance_counted: 940, difference_reason: "change_error", notes: "rendu sur 10 000" });
    const [session] = await sim.records(DEMO_COMPANY_ID, "cash_register_sessions");
    expect(session).toMatchObject({ status: "pending_approval", requires_approval: true, difference: -60 });
    await waitForText(CLOSED_TEXT);
  });
});

describe("the platform refusing", { timeout: 15_000 }, () => {
  it.each([
    { status: 401, times: 2, text: "Jeton expiré, reconnectez-vous." },
    { status: 403, times: 1, text: "Accès refusé : permission cash_registers.open requise." },
  ])("an opening answered $status shows the server's message and keeps the dialog", async ({ status, times, text }) => {
    await renderPanel();
    await waitForText(CLOSED_TEXT);
    await click(panelButton()!);
    const opening = dialog("pos-cash-open-dialog");
    await waitFor(() => expect(within(opening.node).getAllByTestId("pos-cash-count").length).toBeGreaterThan(0));
    fireEvent.change(countField(opening.node, "Billet de 1 000 FCFA"), { target: { value: "4" } });
    await sim.addFault({ path: `${ADMIN}/cash-register-sessions`, method: "POST", kind: "status", status, body: { message: text }, times });
    await click(opening.button("Ouvrir la session"));

    await waitFor(() => expect(message()).toEqual({ text, tone: "error" }));
    expect(countField(opening.node, "Billet de 1 000 FCFA").value).toBe("4");
    expect(opening.button("Ouvrir la session").disabled).toBe(false);
    expect(panelText()).toBe(CLOSED_TEXT);
    expect(await sim.records(DEMO_COMPANY_ID, "cash_register_sessions")).toEqual([]);
  });

  it("an opening refused because another till opened the drawer meanwhile says so", async () => {
    await renderPanel();
    await waitForText(CLOSED_TEXT);
    await request("/admin/cash-register-sessions", { method: "POST", body: { treasury_account_id: CASH_AKWA, balance_start: 0 } });
    await click(panelButton()!);
    const opening = dialog("pos-cash-open-dialog");
    await waitFor(() => expect(within(opening.node).getAllByTestId("pos-cash-count").length).toBeGreaterThan(0));
    await click(opening.button("Ouvrir la session"));
    await waitFor(() =>
      expect(message()).toEqual({ text: "Une session de caisse est déjà ouverte sur ce compte.", tone: "error" }),
    );
    expect(screen.getByTestId("pos-cash-open-dialog")).toBeTruthy();
    expect(await sim.records(DEMO_COMPANY_ID, "cash_register_sessions")).toHaveLength(1);
    // Refused by the platform: nothing opened, nothing recorded.
    expect(await journalRows(db, DEMO_COMPANY_ID, posDeviceCode())).toEqual([]);
  });

  it("a closing refused shows the server's message; a failed active-session request says so and offers a retry", async () => {
    await request("/admin/cash-register-sessions", { method: "POST", body: { treasury_account_id: CASH_AKWA, balance_start: 0 } });
    await renderPanel();
    await waitForText(/^Caisse ouverte/);
    await click(panelButton()!);
    const closing = dialog("pos-cash-close-dialog");
    await waitFor(() => expect(within(closing.node).getAllByTestId("pos-cash-count").length).toBeGreaterThan(0));
    await waitFor(() => expect(expectedText()).toBe("Solde attendu : 0 FCFA"));
    fireEvent.change(countField(closing.node, "Pièce de 10 FCFA"), { target: { value: "1" } });
    await sim.addFault({ path: `${ADMIN}/cash-register-sessions/`, method: "POST", kind: "status", status: 422, body: { message: "Session verrouillée." } });
    await click(closing.button("Clôturer"));
    await waitFor(() => expect(message()).toEqual({ text: "Session verrouillée.", tone: "error" }));
    expect(screen.getByTestId("pos-cash-close-dialog")).toBeTruthy();
    await click(closing.button("Annuler"));

    await sim.addFault({ path: `${ADMIN}/cash-register-sessions/active`, kind: "status", status: 500 });
    act(() => onlineStore.getState().setOnline(false));
    act(() => onlineStore.getState().setOnline(true));
    // The panel, the closing dialog, and the panel again on reconnecting.
    expect(calls.filter((c) => c.path.endsWith("/active"))).toHaveLength(3);
    await act(settled);
    expect(panelText()).toBe("Vérification de la caisse impossible : Erreur simulée");
    expect(panelButton()?.textContent).toBe("Réessayer");
    await click(panelButton()!);
    await waitForText(/^Caisse ouverte/);
  });
});

describe("the drawer line kept true", { timeout: 30_000 }, () => {
  async function renderSynced() {
    authStore.getState().setAuthenticated({ sub: MANAGER_ID, company: { id: DEMO_COMPANY_ID, name: "Akwa" } });
    vi.spyOn(engine, "start").mockReturnValue(() => {});
    pos = createPosStore({ db });
    await pos.getState().start(DEMO_COMPANY_ID, MANAGER_ID);
    render(
      <SyncProvider createEngine={async () => engine}>
        <PosStoreContext.Provider value={pos}>
          <CashPanel request={request} />
        </PosStoreContext.Provider>
      </SyncProvider>,
    );
  }
  afterEach(() => authStore.getState().setAnonymous());

  it("reads the expected balance again once a cash sale reached the platform, and when a sync is asked for", async () => {
    await openAtZero();
    await renderSynced();
    await waitForText(/attendu 0 FCFA$/);
    const total = await sellSavonNoir(1);
    await waitForText(new RegExp(`attendu ${escape(formatAmount(total).replace(/[\u202f\u00a0]/g, " "))} FCFA$`));
    const asked = calls.filter((c) => c.path.endsWith("/active")).length;
    await act(async () => void window.dispatchEvent(new Event(SYNC_REQUESTED_EVENT)));
    expect(calls.filter((c) => c.path.endsWith("/active"))).toHaveLength(asked + 1);
  });

  it("says the platform is out of reach instead of checking for ever, and the retry reads it again", async () => {
    await openAtZero();
    await renderSynced();
    await waitForText(/^Caisse ouverte/);
    unreachable = true;
    await act(async () => void window.dispatchEvent(new Event(SYNC_REQUESTED_EVENT)));
    await waitForText(OFFLINE_TEXT);
    expect(panelButton()?.textContent).toBe("Réessayer");
    unreachable = false;
    await click(panelButton()!);
    await waitForText(/^Caisse ouverte/);
  });
});

describe("the closing's expected balance, asked again", { timeout: 30_000 }, () => {
  /** A drawer opened at 0 that took a 1 000 sale since the panel looked, and the closing dialog opened on it. */
  async function closingAfterASale(fault?: { status: number; message: string }) {
    await openAtZero();
    await renderPanel();
    await waitForText(/attendu 0 FCFA$/);
    await sellSavonNoir(1);
    if (fault) {
      await sim.addFault({ path: `${ADMIN}/cash-register-sessions/active`, kind: "status", status: fault.status, body: { message: fault.message } });
    }
    await click(panelButton()!);
    const closing = dialog("pos-cash-close-dialog");
    await waitFor(() => expect(within(closing.node).getAllByTestId("pos-cash-count").length).toBeGreaterThan(0));
    return closing;
  }

  it("a failed refresh says why and marks the panel's figure as old; no difference is shown; retrying compares", async () => {
    const closing = await closingAfterASale({ status: 503, message: "Service momentanément indisponible" });
    await waitFor(() => expect(expectedLine().dataset.state).toBe("failed"));
    expect(expectedText()).toContain("Le solde attendu n'a pas pu être actualisé. Service momentanément indisponible.");
    expect(expectedText()).toMatch(/Solde attendu à \d\d:\d\d, non actualisé : 0 FCFA/);
    expect(expectedText()).toContain(EXPECTED_BY_PLATFORM_TEXT);
    fireEvent.change(countField(closing.node, "Billet de 1 000 FCFA"), { target: { value: "1" } });
    expect(screen.queryByTestId("pos-cash-difference")).toBeNull();
    expect(closing.button("Clôturer").disabled).toBe(false);

    await click(within(closing.node).getByRole("button", { name: "Réessayer" }));
    await waitFor(() => expect(expectedText()).toBe("Solde attendu : 1 000 FCFA"));
    expect(screen.getByTestId("pos-cash-difference").textContent?.replace(/[\u202f\u00a0]/g, " ")).toBe("Écart : 0 FCFA");
  });

  it("a failed refresh still lets the manager close: the platform computes the difference", async () => {
    const closing = await closingAfterASale({ status: 500, message: "Erreur interne" });
    await waitFor(() => expect(expectedLine().dataset.state).toBe("failed"));
    fireEvent.change(countField(closing.node, "Billet de 1 000 FCFA"), { target: { value: "1" } });
    await click(closing.button("Clôturer"));
    await waitFor(() => expect(message()).toEqual({ text: CLOSED_MESSAGE, tone: "info" }));
    expect(sent.find((s) => s.url.endsWith("/close"))?.body).toEqual({
      balance_counted: 1000,
      cash_count_details: [{ denomination_id: "den_xaf_billet_1000", quantity: 1 }],
    });
    const [session] = await sim.records(DEMO_COMPANY_ID, "cash_register_sessions");
    expect(session).toMatchObject({ status: "closed", balance_expected: 1000, difference: 0 });
  });

  it("a session closed from elsewhere meanwhile: the dialog says so and offers no closing", async () => {
    const { session } = await openAtZero();
    await renderPanel();
    await waitForText(/^Caisse ouverte/);
    await request(`/admin/cash-register-sessions/${session.id}/close`, { method: "POST", body: { balance_counted: 0 } });
    await click(panelButton()!);
    const closing = dialog("pos-cash-close-dialog");
    await waitFor(() => expect(expectedText()).toBe(SESSION_GONE_TEXT));
    await waitFor(() => expect(within(closing.node).getAllByTestId("pos-cash-count").length).toBeGreaterThan(0));
    fireEvent.change(countField(closing.node, "Billet de 1 000 FCFA"), { target: { value: "1" } });
    expect(closing.button("Clôturer").disabled).toBe(true);
  });
});

describe("the platform out of reach", { timeout: 15_000 }, () => {
  it("the opening says the denominations could not be had and why, then why it could not open", async () => {
    await renderPanel();
    await waitForText(CLOSED_TEXT);
    unreachable = true;
    await click(panelButton()!);
    const opening = dialog("pos-cash-open-dialog");
    await waitFor(() => expect(within(opening.node).queryByTestId("pos-cash-denominations-failed")).not.toBeNull());
    expect(opening.text()).toContain(
      `Les coupures n'ont pas pu être récupérées. ${UNREACHABLE_MESSAGE} La session ouvrira avec un fond de caisse à zéro.`,
    );
    expect(opening.text()).not.toContain(NO_DENOMINATIONS_TEXT);
    await click(opening.button("Ouvrir la session"));
    await waitFor(() => expect(message()).toEqual({ text: UNREACHABLE_MESSAGE, tone: "error" }));
    expect(document.body.textContent).not.toContain("Load failed");
  });

  it("the closing says why it has no fresh figure nor denominations, counts by amount, and why it could not close", async () => {
    await openAtZero();
    await renderPanel();
    await waitForText(/^Caisse ouverte/);
    unreachable = true;
    await click(panelButton()!);
    const closing = dialog("pos-cash-close-dialog");
    await waitFor(() => expect(expectedLine().dataset.state).toBe("failed"));
    expect(expectedText()).toContain(`Le solde attendu n'a pas pu être actualisé. ${UNREACHABLE_MESSAGE}`);
    const amount = await waitFor(() => within(closing.node).getByTestId("pos-cash-amount") as HTMLInputElement);
    expect(closing.text()).toContain(`Les coupures n'ont pas pu être récupérées. ${UNREACHABLE_MESSAGE} Saisissez le montant compté.`);
    fireEvent.change(amount, { target: { value: "0" } });
    await click(closing.button("Clôturer"));
    await waitFor(() => expect(message()).toEqual({ text: UNREACHABLE_MESSAGE, tone: "error" }));
    expect(document.body.textContent).not.toContain("Load failed");
  });
});

describe("when the panel asks nothing", () => {
  it("offline: the grey line and no request; back online, one request", async () => {
    act(() => onlineStore.getState().setOnline(false));
    await renderPanel();
    expect(panelText()).toBe(OFFLINE_TEXT);
    expect(panel()?.dataset.state).toBe("offline");
    expect(panelButton()).toBeNull();
    expect(calls).toEqual([]);
    act(() => onlineStore.getState().setOnline(true));
    await waitForText(CLOSED_TEXT);
    expect(adminCalls()).toEqual(["GET /cash-register-sessions/active"]);
  });

  it.each([
    { case: "cash control off", flags: { cashControlEnabled: false } },
    { case: "no view permission", flags: { permissions: ["cash_registers.open", "cash_registers.close", "orders.*"] } },
  ])("$case: no panel and no request", async ({ flags }) => {
    await renderPanel(flags);
    expect(panel()).toBeNull();
    expect(calls).toEqual([]);
  });

  it.each([
    { permissions: ["cash_registers.view"], button: null },
    { permissions: ["cash_registers.view", "cash_registers.open"], button: "Ouvrir la caisse" },
  ])("permissions $permissions on a closed drawer offer $button", async ({ permissions, button }) => {
    await renderPanel({ permissions });
    await waitForText(CLOSED_TEXT);
    expect(panelButton()?.textContent ?? null).toBe(button);
  });

  it.each([
    { permissions: ["cash_registers.view", "cash_registers.open"], button: null },
    { permissions: ["cash_registers.*"], button: "Clôturer" },
  ])("permissions $permissions on an open drawer offer $button", async ({ permissions, button }) => {
    await request("/admin/cash-register-sessions", { method: "POST", body: { treasury_account_id: CASH_AKWA, balance_start: 0 } });
    await renderPanel({ permissions });
    await waitForText(/^Caisse ouverte · Caisse Akwa/);
    expect(panelButton()?.textContent ?? null).toBe(button);
  });
});
