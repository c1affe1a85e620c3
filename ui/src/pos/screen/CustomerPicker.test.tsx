// @vitest-environment jsdom
// The customer picker on the screen's real store and a real migrated database.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Database } from "../../bridge";
import { onlineStore } from "../../sync/online";
import { freshDatabase, rows } from "../../sync/handlers/test-support";
import type { PosCustomer } from "../cart/types";
import { createPosStore, type PosStore } from "../posStore";
import { CustomerPicker } from "./CustomerPicker";
import { PosStoreContext } from "./usePos";

const AWA: PosCustomer = { id: "cu1", name: "Awa Diallo", email: "awa@x.cm", phone: "699 11 22" };
const JEAN: PosCustomer = { id: "cu2", name: "Jean Fotso", email: null, phone: "677 00 00" };

let db: Database;
let store: PosStore;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-customer-picker-screen-test.db");
  await db.execute("DROP TRIGGER IF EXISTS refuse_customers");
  await db.execute("DELETE FROM _outbox");
  // The server is never asked from here.
  onlineStore.getState().setOnline(false);
  store = createPosStore({ db });
  store.cart.setState({ companyId: "co1", reference: { ...store.getState().reference, customers: [AWA, JEAN] } });
});

afterEach(async () => {
  cleanup();
  store.getState().dispose();
  await db.execute("DROP TRIGGER IF EXISTS refuse_customers");
});

function renderPicker(permissions: string[] | null = null) {
  store.cart.setState({ flags: { ...store.getState().flags, permissions } });
  const syncNow = vi.fn();
  const dialogOpen: boolean[] = [];
  render(
    <PosStoreContext.Provider value={store}>
      <CustomerPicker db={db} syncNow={syncNow} onDialogOpenChange={(open) => dialogOpen.push(open)} />
    </PosStoreContext.Provider>,
  );
  return { syncNow, dialogOpen };
}

const picker = () => screen.getByTestId("pos-customer-picker");
const options = () => screen.queryAllByTestId("pos-customer-option").map((o) => o.textContent);
const search = () => screen.getByTestId("pos-customer-search") as HTMLInputElement;
const field = (name: string) => within(screen.getByTestId("pos-new-customer-dialog")).getByLabelText(name) as HTMLInputElement;
const addButton = () => within(screen.getByTestId("pos-new-customer-dialog")).getByRole("button", { name: "Ajouter" }) as HTMLButtonElement;

describe("customer list", () => {
  it("offers the walk-in customer first, then the matching customers with phone and e-mail", () => {
    renderPicker();
    expect(picker().textContent).toBe("Client de passage");
    fireEvent.click(picker());
    expect(options()).toEqual(["Client de passage", "Awa Diallo699 11 22 · awa@x.cm", "Jean Fotso677 00 00"]);

    fireEvent.change(search(), { target: { value: " 677 " } });
    expect(options()).toEqual(["Client de passage", "Jean Fotso677 00 00"]);

    fireEvent.change(search(), { target: { value: "zzz" } });
    expect(options()).toEqual(["Client de passage"]);
    expect(screen.getByText("Aucun client trouvé")).toBeTruthy();
  });

  it("is named by the customer it shows, and each choice is one button with nothing to focus inside", () => {
    renderPicker();
    expect(screen.getByRole("button", { name: "Client de passage", description: "Rechercher un client" })).toBe(picker());
    fireEvent.click(picker());
    const choices = screen.getAllByTestId("pos-customer-option");
    expect(choices.map((c) => [c.tagName, c.closest('[role="option"]'), c.querySelector("button, a, input, [tabindex]")])).toEqual(
      choices.map(() => ["BUTTON", null, null]),
    );
    expect(choices.map((c) => c.getAttribute("aria-current"))).toEqual(["true", null, null]);
  });

  it("puts the chosen customer in the cart, closes and forgets the text", () => {
    renderPicker();
    fireEvent.click(picker());
    fireEvent.change(search(), { target: { value: "jean" } });
    fireEvent.click(screen.getByText("Jean Fotso"));
    expect(store.getState().cart.customer).toEqual(JEAN);
    expect(picker().textContent).toBe("Jean Fotso");
    expect(screen.queryByTestId("pos-customer-search")).toBeNull();

    fireEvent.click(picker());
    expect(search().value).toBe("");
    fireEvent.click(screen.getAllByTestId("pos-customer-option")[0]!);
    expect(store.getState().cart.customer).toBeNull();
    expect(picker().textContent).toBe("Client de passage");
  });
});

describe("adding a customer", () => {
  it.each([
    [null, true],
    [["*"], true],
    [["customers.*"], true],
    [["customers.create"], true],
    [["customers.view"], false],
    [["cash_registers.open"], false],
    [[], false],
  ])("permissions %j show the button: %s", (permissions, shown) => {
    renderPicker(permissions);
    expect(screen.queryByTestId("pos-add-customer") !== null).toBe(shown);
  });

  it("says beside the field what is wrong, and stores nothing until it is right", async () => {
    renderPicker();
    fireEvent.click(screen.getByTestId("pos-add-customer"));
    fireEvent.change(field("Nom"), { target: { value: "   " } });
    fireEvent.change(field("E-mail"), { target: { value: "marie@" } });
    await act(async () => {
      fireEvent.click(addButton());
    });
    const problems = () => screen.queryAllByTestId("pos-new-customer-problem").map((p) => p.textContent);
    expect(problems()).toEqual(["Saisissez le nom du client.", "Adresse e-mail invalide (exemple : nom@domaine.com)."]);
    expect(field("Nom").getAttribute("aria-invalid")).toBe("true");
    expect(field("Nom").getAttribute("aria-describedby")).toBe(screen.getAllByTestId("pos-new-customer-problem")[0]!.id);
    expect(document.activeElement).toBe(field("Nom"));

    // Each message goes as soon as its field is right.
    fireEvent.change(field("Nom"), { target: { value: "Marie" } });
    expect(problems()).toEqual(["Adresse e-mail invalide (exemple : nom@domaine.com)."]);
    await act(async () => {
      fireEvent.click(addButton());
    });
    expect(document.activeElement).toBe(field("E-mail"));
    expect(screen.getByTestId("pos-new-customer-dialog")).toBeTruthy();
    expect(await rows(db, "SELECT COUNT(*) AS n FROM customers")).toEqual([{ n: 0 }]);
  });

  it("stores the customer, chooses it and asks for a sync", async () => {
    const { syncNow, dialogOpen } = renderPicker();
    fireEvent.click(screen.getByTestId("pos-add-customer"));
    expect(dialogOpen).toEqual([true]);
    expect(screen.getByRole("dialog", { name: "Nouveau client" })).toBeTruthy();

    fireEvent.change(field("Nom"), { target: { value: " Marie Ngo " } });
    fireEvent.change(field("Téléphone"), { target: { value: "655 44" } });
    await act(async () => {
      fireEvent.click(addButton());
    });
    await waitFor(() => expect(screen.queryByTestId("pos-new-customer-dialog")).toBeNull());

    const created = store.getState().cart.customer;
    expect(created).toMatchObject({ name: "Marie Ngo", phone: "655 44", email: null });
    expect(store.getState().reference.customers.map((c) => c.name)).toEqual(["Marie Ngo", "Awa Diallo", "Jean Fotso"]);
    expect(store.getState().message).toEqual({ text: "Marie Ngo ajouté hors ligne.", tone: "info" });
    expect(syncNow).toHaveBeenCalledTimes(1);
    expect(dialogOpen).toEqual([true, false]);
    expect(await rows(db, "SELECT id, name, _sync_status FROM customers")).toEqual([
      { id: created?.id, name: "Marie Ngo", _sync_status: "pending" },
    ]);
    expect(picker().textContent).toBe("Marie Ngo");

    // Opened again, the dialog starts empty.
    fireEvent.click(screen.getByTestId("pos-add-customer"));
    expect([field("Nom").value, field("Téléphone").value, field("E-mail").value]).toEqual(["", "", ""]);
  });

  it.each([
    {
      case: "the database's refusal",
      arrange: () => db.execute("CREATE TRIGGER refuse_customers BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, 'Disque plein'); END"),
      message: /Disque plein/,
    },
    {
      case: "no company",
      arrange: async () => store.cart.setState({ companyId: null }),
      message: /^Impossible d'ajouter le client\.$/,
    },
  ])("keeps the dialog open with $case", async ({ arrange, message }) => {
    const { syncNow } = renderPicker();
    await arrange();
    fireEvent.click(screen.getByTestId("pos-add-customer"));
    fireEvent.change(field("Nom"), { target: { value: "Marie" } });
    await act(async () => {
      fireEvent.click(addButton());
    });
    const alert = await within(screen.getByTestId("pos-new-customer-dialog")).findByRole("alert");

    expect(alert.textContent).toMatch(message);
    expect(store.getState().message?.text).toMatch(message);
    expect(store.getState().message?.tone).toBe("error");
    expect(field("Nom").value).toBe("Marie");
    expect(addButton().disabled).toBe(false);
    expect(store.getState().cart.customer).toBeNull();
    expect(syncNow).not.toHaveBeenCalled();
    expect(await rows(db, "SELECT COUNT(*) AS n FROM customers")).toEqual([{ n: 0 }]);
  });
});
