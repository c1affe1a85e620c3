// @vitest-environment jsdom
// The drafts list on the screen's real store: what tells two parked carts apart.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { freshDatabase } from "../../sync/handlers/test-support";
import type { Cart, CartItem } from "../cart/types";
import { shop } from "../history/test-support";
import { createPosStore, type PosStore } from "../posStore";
import { DraftsDialog } from "./DraftsDialog";
import { PosStoreContext } from "./usePos";

let db: Database;
let store: PosStore;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-drafts-dialog-test.db");
  store = createPosStore({ db });
});

afterEach(() => {
  cleanup();
  store.getState().dispose();
});

const line = (id: string, price: number, quantity: number) => ({ id, title: id, price, quantity }) as unknown as CartItem;
const cart = (shopId: string, items: CartItem[], customer: Cart["customer"] = null): Cart => ({ shopId, customer, items, discountIds: [], taxIds: [], note: "" });

describe("the drafts list", () => {
  it("shows each draft's customer and total in its shop's currency", () => {
    const now = Date.now();
    store.cart.setState({
      reference: { ...store.getState().reference, shops: [shop("s1", "Akwa"), shop("s2", "Bonapriso", "Euro")] },
      drafts: [
        { id: "d1", savedAt: now, cart: cart("s1", [line("Poulet DG", 2500, 2), line("Jus", 1000, 1)], { id: "c1", name: "Awa Diallo", email: null, phone: null }) },
        { id: "d2", savedAt: now, cart: cart("s2", [line("Pain", 3, 4)]) },
      ],
    });
    render(
      <PosStoreContext.Provider value={store}>
        <DraftsDialog onClose={() => {}} onOpened={() => {}} />
      </PosStoreContext.Provider>,
    );
    const drafts = screen.getAllByTestId("pos-draft").map((d) => d.textContent?.replace(/\s/g, " "));
    expect(drafts).toEqual([
      "à l'instant · Akwa · Awa Diallo6 000 FCFAPoulet DG, Jus",
      "à l'instant · Bonapriso · Client de passage12 EuroPain",
    ]);
  });
});
