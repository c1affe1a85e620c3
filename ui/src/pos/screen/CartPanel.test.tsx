// @vitest-environment jsdom
// The cart panel on the screen's real store: a typed quantity, and what a long line shows.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshDatabase } from "../../sync/handlers/test-support";
import { STOCK_LIMIT_MESSAGE, TYPED_QUANTITY_INVALID_MESSAGE } from "../cart/cart";
import { configuredLine } from "../cart/options";
import { catalogItem, line, menuGroup } from "../cart/test-support";
import type { CartItem } from "../cart/types";
import { shop } from "../history/test-support";
import { createPosStore, type PosStore } from "../posStore";
import { CartPanel } from "./CartPanel";
import { PosStoreContext } from "./usePos";

let store: PosStore;

beforeEach(async () => {
  store = createPosStore({ db: await freshDatabase("sqlite:pos-cart-panel-test.db") });
});

afterEach(() => {
  cleanup();
  store.getState().dispose();
});

function showCart(items: CartItem[], discounts: { id: string; title: string }[] = []) {
  store.cart.setState({
    reference: {
      ...store.getState().reference,
      shops: [shop("s1", "Akwa")],
      discounts: discounts.map((d) => ({ ...d, code: null, type: "percentage", value: 10, shopIds: [] })),
    },
    cart: { shopId: "s1", customer: null, items, discountIds: discounts.map((d) => d.id), taxIds: [], note: "" },
  });
  render(
    <PosStoreContext.Provider value={store}>
      <CartPanel onOpenDiscounts={() => {}} onOpenTaxes={() => {}} onOpenDrafts={() => {}} />
    </PosStoreContext.Provider>,
  );
}

const water = line({ id: "eau", title: "Eau minérale 1,5 L", followStock: true, stockQuantity: 10, quantity: 1 });
const quantityOf = (id: string) => store.getState().cart.items.find((l) => l.id === id)?.quantity ?? null;
const openField = () => {
  fireEvent.click(screen.getByTestId("pos-cart-line-quantity"));
  return screen.getByTestId("pos-cart-line-quantity-input") as HTMLInputElement;
};

describe("a typed quantity", () => {
  it("24 with a stock of 10 sets 10 and says the stock is reached", () => {
    showCart([water]);
    const field = openField();
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe("1");
    fireEvent.change(field, { target: { value: "24" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(quantityOf("eau")).toBe(10);
    expect(store.getState().message).toEqual({ text: STOCK_LIMIT_MESSAGE, tone: "error" });
    expect(screen.queryByTestId("pos-cart-line-quantity-input")).toBeNull();
    expect(screen.getByTestId("pos-cart-line-quantity").textContent).toBe("10");
  });

  it("within the stock it is set as typed, without a message", () => {
    showCart([water]);
    const field = openField();
    fireEvent.change(field, { target: { value: "6" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(quantityOf("eau")).toBe(6);
    expect(store.getState().message).toBeNull();
  });

  it("Escape, or leaving the field, changes nothing", () => {
    showCart([water]);
    let field = openField();
    fireEvent.change(field, { target: { value: "8" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByTestId("pos-cart-line-quantity-input")).toBeNull();
    field = openField();
    fireEvent.change(field, { target: { value: "8" } });
    act(() => field.blur());
    expect(screen.queryByTestId("pos-cart-line-quantity-input")).toBeNull();
    expect(quantityOf("eau")).toBe(1);
  });

  it("text that is no quantity keeps the field open and says why", () => {
    showCart([water]);
    const field = openField();
    fireEvent.change(field, { target: { value: "2000041000012" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByTestId("pos-cart-line-quantity-input").getAttribute("aria-invalid")).toBe("true");
    expect(store.getState().message).toEqual({ text: TYPED_QUANTITY_INVALID_MESSAGE, tone: "error" });
    expect(quantityOf("eau")).toBe(1);
  });

  it("a scanner typing into the open field is a scan, not a quantity", async () => {
    showCart([water]);
    const field = openField();
    // The wedge scanner's keys, a few milliseconds apart, then its Enter.
    for (const key of "2000041000012") fireEvent.keyDown(field, { key });
    fireEvent.change(field, { target: { value: "2000041000012" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.queryByTestId("pos-cart-line-quantity-input")).toBeNull();
    expect(quantityOf("eau")).toBe(1);
    await vi.waitFor(() => expect(store.getState().message?.text).toContain("2000041000012"));
    expect(store.getState().message?.text).not.toBe(TYPED_QUANTITY_INVALID_MESSAGE);
  });

  it("0 removes the line", () => {
    showCart([water]);
    const field = openField();
    fireEvent.change(field, { target: { value: "0" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(store.getState().cart.items).toEqual([]);
  });
});

describe("what a line shows", () => {
  it("the name, then the options on their own line, reading as the whole title", () => {
    const menu = catalogItem({
      title: "Menu ndolé",
      menus: [
        menuGroup({ id: "base", options: [{ id: "plantain", name: "Plantain mûr", priceAdjustment: 0 }] }),
        menuGroup({ id: "extra", options: [{ id: "crevettes", name: "Crevettes", priceAdjustment: 0 }] }),
      ],
    });
    showCart([configuredLine(menu, { base: ["plantain"], extra: ["crevettes"] })]);
    const title = screen.getByTestId("pos-cart-line-title");
    expect(title.textContent).toBe("Menu ndolé: Plantain mûr; Crevettes");
    expect(title.getAttribute("title")).toBe("Menu ndolé: Plantain mûr; Crevettes");
    expect(title.firstElementChild?.className).toContain("line-clamp-2");
    expect(screen.getByTestId("pos-cart-line-options").textContent).toBe("Plantain mûr; Crevettes");
  });

  it("the chosen discount is named in full", () => {
    showCart([water], [{ id: "d1", title: "Bienvenue nouveaux clients" }]);
    const button = screen.getByTestId("pos-open-discounts");
    expect(button.getAttribute("title")).toBe("Modifier — Bienvenue nouveaux clients");
    expect(button.textContent).toBe("Modifier — Bienvenue nouveaux clients");
  });
});
