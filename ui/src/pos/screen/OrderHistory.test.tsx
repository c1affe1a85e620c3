// @vitest-environment jsdom
// The order history dialog on the screen's real store and a real migrated database; only the
// printer is replaced.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Database } from "../../bridge";
import { formatDayTime } from "../../lib/format";
import { freshDatabase } from "../../sync/handlers/test-support";
import { shop } from "../history/test-support";
import { posDeviceCode } from "../ids";
import { journalRows } from "../journal/test-support";
import { createPosStore, type PosStore } from "../posStore";
import { OrderHistory } from "./OrderHistory";
import { PosStoreContext } from "./usePos";

const print = vi.hoisted(() => vi.fn<(data: unknown) => Promise<{ transport: string }>>());
vi.mock("../../printing/printReceipt", async (original) => ({
  ...(await original<typeof import("../../printing/printReceipt")>()),
  printOrderReceipt: print,
}));

const T = new Date(2024, 2, 5, 14, 30).getTime();
let db: Database;
let store: PosStore;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-order-history-screen-test.db");
  await db.execute("DELETE FROM payments");
  print.mockReset();
  print.mockResolvedValue({ transport: "network" });
  store = createPosStore({ db });
  store.cart.setState({
    companyId: "co1",
    reference: { ...store.getState().reference, shops: [shop("s1", "Akwa"), shop("s2", "Bonapriso", "Euro")] },
    flags: { ...store.getState().flags, showQrCodeOnReceipt: false },
  });
});

afterEach(() => {
  cleanup();
  store.getState().dispose();
});

function sale(id: string, reference: string, createdAt: number, extra: { customerName?: string; billing?: string; discount?: number } = {}) {
  return db.execute(
    "INSERT INTO orders (id, company_id, shop_id, customer_name, reference, currency, subtotal, discount_total, tax_total, amount, " +
      "source, billing_status, metadata, created_at, updated_at, _local_updated_at, _sync_status) " +
      "VALUES (?, 'co1', 's1', ?, ?, 'XAF', 5000, ?, 0, 5000, 'POS', ?, ?, ?, ?, ?, 'pending')",
    [id, extra.customerName ?? null, reference, extra.discount ?? 0, extra.billing ?? "paid", JSON.stringify({ note: "Sans piment" }), createdAt, createdAt, createdAt],
  );
}

async function paidSaleWithLines() {
  await sale("o1", "#POS_K7QM_1", T, { customerName: "Awa Diallo", discount: 500 });
  await db.execute(
    "INSERT INTO order_products (id, order_id, product_id, variant_id, title, price, quantity, created_at) VALUES ('l1', 'o1', 'p1', 'v1', 'Poulet DG', 2500, 2, ?)",
    [T],
  );
  await db.execute(
    "INSERT INTO payments (id, order_id, company_id, shop_id, treasury_account_label, method, amount, created_at, updated_at, _deleted) " +
      "VALUES ('pay1', 'o1', 'co1', 's1', 'Espèces', 'cash', 5000, ?, ?, 0)",
    [T, T],
  );
}

function renderHistory(lastSyncAt: number | null = null) {
  const ui = (at: number | null) => (
    <PosStoreContext.Provider value={store}>
      <OrderHistory db={db} companyName="Chez Awa" cashier="Paul" lastSyncAt={at} />
    </PosStoreContext.Provider>
  );
  const view = render(ui(lastSyncAt));
  return { rerender: (at: number | null) => view.rerender(ui(at)) };
}

const openHistory = () => fireEvent.click(screen.getByRole("button", { name: "Liste des commandes" }));
const orders = () => screen.queryAllByTestId("pos-history-order");
const references = () => orders().map((o) => within(o).getByTestId("pos-history-reference").textContent);

describe("order history", () => {
  it("lists the orders with their badges and line, and opens one's detail", async () => {
    await paidSaleWithLines();
    await sale("o2", "#POS_K7QM_2", T + 60_000, { billing: "partially_paid" });
    renderHistory();
    openHistory();
    const dialog = screen.getByRole("dialog", { name: "Liste des commandes" });
    expect(dialog.textContent).toContain("Ventes de cette caisse et commandes des autres canaux.");
    await waitFor(() => expect(orders()).toHaveLength(2));

    expect(references()).toEqual(["#POS_K7QM_2", "#POS_K7QM_1"]);
    const first = orders()[1]!;
    expect(first.textContent).toContain("Caisse");
    expect(first.textContent).toContain("À synchroniser");
    expect(first.textContent).toContain("Payée");
    expect(first.textContent).toContain(`${formatDayTime(T)} · Awa Diallo · Akwa`);
    expect(orders()[0]!.textContent).toContain("Partielle");
    expect(orders()[0]!.textContent).toContain("Client de passage");

    fireEvent.click(within(first).getAllByRole("button")[0]!);
    expect(first.textContent).toContain("2 × Poulet DG");
    expect(first.textContent).toContain("Remises");
    expect(first.textContent).toContain("Taxes");
    expect(first.textContent).toContain("Espèces");
    expect(first.textContent).toContain("Sans piment");
    expect(within(first).getByTestId("pos-history-reprint")).toBeTruthy();

    // Without lines: no detail, nothing to print.
    const second = orders()[0]!;
    fireEvent.click(within(second).getAllByRole("button")[0]!);
    expect(second.textContent).toContain("Détail des articles indisponible pour cette commande.");
    expect(within(second).queryByTestId("pos-history-reprint")).toBeNull();
  });

  it("searches, and forgets the search and the opened order when closed", async () => {
    await paidSaleWithLines();
    await sale("o2", "#POS_K7QM_2", T + 60_000);
    renderHistory();
    openHistory();
    await waitFor(() => expect(orders()).toHaveLength(2));

    fireEvent.change(screen.getByTestId("pos-history-search"), { target: { value: "awa" } });
    await waitFor(() => expect(references()).toEqual(["#POS_K7QM_1"]));
    fireEvent.click(within(orders()[0]!).getAllByRole("button")[0]!);
    fireEvent.change(screen.getByTestId("pos-history-search"), { target: { value: "personne" } });
    expect(await screen.findByText("Aucune commande ne correspond à la recherche.")).toBeTruthy();

    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.queryByTestId("pos-history-dialog")).toBeNull();
    openHistory();
    expect((screen.getByTestId("pos-history-search") as HTMLInputElement).value).toBe("");
    await waitFor(() => expect(orders()).toHaveLength(2));
    expect(screen.queryByText("2 × Poulet DG")).toBeNull();
  });

  it("reads the orders again when a sync ends while it is open", async () => {
    const { rerender } = renderHistory(1);
    openHistory();
    expect(await screen.findByText("Aucune commande pour le moment.")).toBeTruthy();

    await sale("o1", "#POS_K7QM_1", T);
    rerender(2);
    await waitFor(() => expect(references()).toEqual(["#POS_K7QM_1"]));
  });

  it("reprints the order's receipt with the till's names", async () => {
    await paidSaleWithLines();
    renderHistory();
    openHistory();
    await waitFor(() => expect(orders()).toHaveLength(1));
    fireEvent.click(within(orders()[0]!).getAllByRole("button")[0]!);
    await act(async () => {
      fireEvent.click(screen.getByTestId("pos-history-reprint"));
    });

    // The copy is recorded in the journal first, then printed.
    await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    const record = (await journalRows(db, "co1", posDeviceCode())).at(-1);
    expect(record).toMatchObject({ kind: "reprint" });
    expect(JSON.parse(record!.body)).toMatchObject({ order_id: "o1", reference: "#POS_K7QM_1", by_name: "Paul" });
    expect(print.mock.calls[0]![0]).toMatchObject({
      reprintedAt: record!.recorded_at,
      reference: "#POS_K7QM_1",
      shopName: "Akwa",
      currency: "FCFA",
      companyName: "Chez Awa",
      cashier: "Paul",
      customer: { name: "Awa Diallo" },
      lines: [{ title: "Poulet DG", quantity: 2, unitPrice: 2500, lineTotal: 5000 }],
      discounts: [{ label: "Remises", amount: 500 }],
      payments: [{ label: "Espèces", amount: 5000 }],
      showQrCode: false,
    });
    await waitFor(() => expect(store.getState().message).toEqual({ text: "Reçu envoyé à l'imprimante.", tone: "info" }));
  });

  it.each([
    ["the printer's message", new Error("Imprimante hors ligne"), "Imprimante hors ligne"],
    ["the fallback text", new Error(""), "Impossible d'imprimer le reçu."],
  ])("shows %s when the reprint fails", async (_case, error, text) => {
    print.mockRejectedValue(error);
    await paidSaleWithLines();
    renderHistory();
    openHistory();
    await waitFor(() => expect(orders()).toHaveLength(1));
    fireEvent.click(within(orders()[0]!).getAllByRole("button")[0]!);
    fireEvent.click(screen.getByTestId("pos-history-reprint"));

    expect((await within(screen.getByTestId("pos-history-dialog")).findByRole("alert")).textContent).toBe(text);
    expect(store.getState().message).toEqual({ text, tone: "error" });
    await waitFor(() => expect((screen.getByTestId("pos-history-reprint") as HTMLButtonElement).disabled).toBe(false));
  });
});
