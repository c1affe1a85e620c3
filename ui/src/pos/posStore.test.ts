// The point-of-sale screen's store against a real migrated database through the host router:
// shop choice, the active cart surviving a restart, scans, drafts, the after-sync switch, and a
// sale whose host is killed while it is stored.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openDatabaseForBoot, setTransport, type Database } from "../bridge";
import { productsHandler } from "../sync/handlers/products";
import { shopsHandler } from "../sync/handlers/simple";
import { deleteOf, freshDatabase, rows, upsertOf } from "../sync/handlers/test-support";
import { bridgeHome, type BridgeHome, type CrashPoint } from "../test/bridgeHome";
import { activeCartId, loadActiveCart } from "./cart/drafts";
import { memoryStorage } from "../test/memoryStorage";
import {
  CART_SAVE_PAUSE_MS,
  DRAFT_DELETE_FAILED_MESSAGE,
  DRAFT_OPEN_FAILED_MESSAGE,
  DRAFT_SAVE_FAILED_MESSAGE,
  DRAFT_SAVED_MESSAGE,
  START_FAILED_MESSAGE,
} from "./cart/cartStore";
import { SEARCH_PAUSE_MS } from "./catalogue/catalogueStore";
import { createPosStore, type PosStore } from "./posStore";

const COMPANY = "co1";
let db: Database;
let stores: PosStore[] = [];

// The webview's local storage, the one platform seam the store reads besides the database.
const storage = memoryStorage();
Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true });

async function seed() {
  await shopsHandler.applyChanges(db, [
    upsertOf("shop_a", { id: "shop_a", company_id: COMPANY, name: "Akwa", currency_code: "XAF", currency_name: "FCFA" }),
    upsertOf("shop_b", { id: "shop_b", company_id: COMPANY, name: "Bonapriso", currency_code: "XAF", currency_name: "FCFA" }),
  ]);
  await productsHandler.applyChanges(db, [
    upsertOf("p_bread", {
      id: "p_bread", company_id: COMPANY, shop_ids: ["shop_a", "shop_b"], title: "Baguette", price: 250, is_active: true,
      variants: [{ id: "v_bread", title: "Default Title", price: 250, barcode: "2000000000015", follow_stock: 1, stock_quantity: 2 }],
    }),
    upsertOf("p_menu", {
      id: "p_menu", company_id: COMPANY, shop_ids: ["shop_a"], title: "Menu midi", price: 3000, is_active: true, type: "menu",
      menus: [{ id: "m1", name: "Boisson", required: true, options: [{ id: "o1", name: "Eau" }] }],
      variants: [{ id: "v_menu", title: "Default Title", price: 3000, barcode: "2000000000022" }],
    }),
  ]);
}

async function started(): Promise<PosStore> {
  const store = createPosStore({ db });
  stores.push(store);
  await store.getState().start(COMPANY, "usr1");
  return store;
}

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-store-test.db");
  await db.execute("DELETE FROM pos_drafts");
  storage.clear();
  await seed();
});

afterEach(() => {
  stores.forEach((s) => s.getState().dispose());
  stores = [];
});

describe("shop choice and the active cart", () => {
  it("starts in the stored shop and finds the same cart after a restart", async () => {
    storage.setItem(`selectedShopId_${COMPANY}`, "shop_b");
    const first = await started();
    expect(first.getState().cart.shopId).toBe("shop_b");
    await first.getState().handleScannedCode("2000000000015");
    await first.getState().flushCartSave();
    first.getState().dispose();

    const second = await started();
    expect(second.getState().cart.shopId).toBe("shop_b");
    expect(second.getState().cart.items.map((l) => [l.id, l.quantity])).toEqual([["v_bread", 1]]);
  });

  it("falls back to the first shop by name when the stored one is gone", async () => {
    storage.setItem(`selectedShopId_${COMPANY}`, "shop_gone");
    expect((await started()).getState().cart.shopId).toBe("shop_a");
  });

  it("keeps one cart per shop and refuses to switch while the cart has lines", async () => {
    const store = await started();
    await store.getState().handleScannedCode("2000000000015");
    await store.getState().switchShop("shop_b");
    expect(store.getState().cart.shopId).toBe("shop_a");

    // Without lines the cart may still hold choices: they come back with their shop.
    store.getState().changeQuantity("v_bread", -1);
    store.getState().toggleTax("tax_1");
    await store.getState().switchShop("shop_b");
    expect(store.getState().cart).toMatchObject({ shopId: "shop_b", items: [], taxIds: [] });
    expect(storage.getItem(`selectedShopId_${COMPANY}`)).toBe("shop_b");
    await store.getState().switchShop("shop_a");
    expect(store.getState().cart).toMatchObject({ shopId: "shop_a", taxIds: ["tax_1"] });
    const rows = await db.select<{ id: string }[]>("SELECT id FROM pos_drafts ORDER BY id");
    expect(rows.map((r) => r.id)).toEqual([activeCartId(COMPANY, "shop_a")]);
  });

  it("moves an empty cart to a remaining shop when a sync removes its shop", async () => {
    storage.setItem(`selectedShopId_${COMPANY}`, "shop_b");
    const store = await started();
    await shopsHandler.applyChanges(db, [deleteOf("shop_b", Date.now())]);
    await store.getState().afterSync();
    expect(store.getState().cart.shopId).toBe("shop_a");
    expect(storage.getItem(`selectedShopId_${COMPANY}`)).toBe("shop_a");
  });

  it("takes over the remaining shop's own cart instead of saving an empty one over it", async () => {
    const keeper = await started();
    await keeper.getState().handleScannedCode("2000000000015");
    await keeper.getState().flushCartSave();
    keeper.getState().dispose();
    storage.setItem(`selectedShopId_${COMPANY}`, "shop_b");
    const store = await started();
    expect(store.getState().cart.shopId).toBe("shop_b");

    await shopsHandler.applyChanges(db, [deleteOf("shop_b", Date.now())]);
    await store.getState().afterSync();
    await store.getState().flushCartSave();
    await new Promise((resolve) => setTimeout(resolve, CART_SAVE_PAUSE_MS + 50));
    await store.getState().flushCartSave();

    expect(store.getState().cart.shopId).toBe("shop_a");
    expect(store.getState().cart.items.map((l) => l.id)).toEqual(["v_bread"]);
    expect((await loadActiveCart(db, COMPANY, "shop_a"))?.items.map((l) => l.id)).toEqual(["v_bread"]);
  });
});

describe("the catalogue beside the cart", () => {
  const itemIds = (store: PosStore) => store.getState().items.map((i) => i.id).sort();

  it("lists the cart's shop: a switch leaves the chosen collection and lists the new shop", async () => {
    const store = await started();
    await vi.waitFor(() => expect(itemIds(store)).toEqual(["v_bread", "v_menu"]));
    store.getState().setCollection("col_a");
    await store.getState().switchShop("shop_b");
    expect(store.getState().collectionId).toBeNull();
    await vi.waitFor(() => expect(itemIds(store)).toEqual(["v_bread"]));
  });

  it("reads as one state, the same object until a part changes, each change told once with the state before", () => {
    const store = createPosStore({ db });
    stores.push(store);
    const first = store.getState();
    expect(store.getState()).toBe(first);
    const other = first.viewMode === "large" ? "compact" : "large";
    const told: string[][] = [];
    const stop = store.subscribe((state, before) =>
      told.push([state.viewMode, String(state.message?.text), before.viewMode, String(before.message?.text)]),
    );
    store.getState().setViewMode(other);
    store.getState().showMessage("Bonjour");
    stop();
    store.getState().dismissMessage();
    expect(told).toEqual([
      [other, "undefined", first.viewMode, "undefined"],
      [other, "Bonjour", other, "undefined"],
    ]);
    expect(store.getState()).not.toBe(first);
  });

  it("stops the pending search when the screen leaves", () => {
    vi.useFakeTimers();
    try {
      const store = createPosStore({ db });
      const reload = vi.spyOn(store.catalogue.getState(), "reloadCatalogue").mockResolvedValue();
      store.getState().setSearch("Bag");
      store.getState().dispose();
      vi.advanceTimersByTime(SEARCH_PAUSE_MS * 2);
      expect(reload).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("scanned codes", () => {
  it.each([
    ["an unknown code", "999", "Aucun produit trouvé pour le code 999.", []],
    ["a barcode", "2000000000015", "Baguette ajouté au panier.", [["v_bread", 1]]],
  ])("answers %s", async (_case, code, message, lines) => {
    const store = await started();
    await store.getState().handleScannedCode(code);
    expect(store.getState().message?.text).toBe(message);
    expect(store.getState().cart.items.map((l) => [l.id, l.quantity])).toEqual(lines);
  });

  it("stops at the stock and says so", async () => {
    const store = await started();
    for (let i = 0; i < 3; i++) await store.getState().handleScannedCode("2000000000015");
    expect(store.getState().cart.items.map((l) => l.quantity)).toEqual([2]);
    expect(store.getState().message?.text).toBe("Quantité maximale en stock atteinte.");
  });

  it("opens the option dialog for a configurable product instead of adding it", async () => {
    const store = await started();
    await store.getState().handleScannedCode("2000000000022");
    expect(store.getState().pending).toMatchObject({ kind: "options", item: { id: "v_menu" } });
    expect(store.getState().cart.items).toEqual([]);
  });

  // Baguette has a stock of 2.
  it.each<[string, number | null, number, string]>([
    ["a quantity above the stock: the stock, and the stock message", 24, 2, "Quantité maximale en stock atteinte."],
    ["a quantity within the stock", 2, 2, "Baguette ajouté au panier."],
    ["no quantity: one", null, 1, "Baguette ajouté au panier."],
  ])("adds a quantity typed before the scan: %s", async (_case, quantity, after, message) => {
    const store = await started();
    store.getState().setNextQuantity(quantity);
    if (quantity !== null) expect(store.getState().message?.text).toBe(`Quantité ${quantity} pour le prochain article.`);
    await store.getState().handleScannedCode("2000000000015");
    expect(store.getState().cart.items.map((l) => [l.id, l.quantity])).toEqual([["v_bread", after]]);
    expect(store.getState().message?.text).toBe(message);
    // The quantity serves one addition.
    expect(store.getState().nextQuantity).toBeNull();
  });

  it("keeps a typed quantity through the option dialog, and drops it when the dialog is cancelled", async () => {
    const store = await started();
    store.getState().setNextQuantity(3);
    await store.getState().handleScannedCode("2000000000022");
    const { item } = store.getState().pending!;
    expect(store.getState().addCartLine({ ...item, quantity: 1 })).toBe(true);
    expect(store.getState().cart.items.map((l) => [l.id, l.quantity])).toEqual([["v_menu", 3]]);

    store.getState().setNextQuantity(5);
    await store.getState().handleScannedCode("2000000000022");
    store.getState().cancelPending();
    expect(store.getState().nextQuantity).toBeNull();
  });

  it.each<[string, string, boolean, string | undefined, [string, number][]]>([
    ["a barcode of the shop", " 2000000000015 ", true, "Baguette ajouté au panier.", [["v_bread", 1]]],
    ["a text that is no barcode", "Bague", false, undefined, []],
    ["part of a barcode", "200000000001", false, undefined, []],
  ])("takes a code typed in the search field only when it is %s", async (_case, text, added, message, lines) => {
    const store = await started();
    store.getState().dismissMessage();
    expect(await store.getState().addByTypedCode(text.trim())).toBe(added);
    expect(store.getState().message?.text).toBe(message);
    expect(store.getState().cart.items.map((l) => [l.id, l.quantity])).toEqual(lines);
  });
});

describe("drafts", () => {
  it("parks the cart, and parks the current one again before opening another", async () => {
    const store = await started();
    await store.getState().handleScannedCode("2000000000015");
    await store.getState().saveAsDraft();
    expect(store.getState().message?.text).toBe(DRAFT_SAVED_MESSAGE);
    expect(store.getState().cart.items).toEqual([]);
    expect(store.getState().drafts).toHaveLength(1);
    const parked = store.getState().drafts[0]!;

    await store.getState().reloadCatalogue();
    const bread = store.getState().items.find((i) => i.id === "v_bread");
    expect(bread).toBeDefined();
    store.getState().addCartLine({ ...bread!, quantity: 1, title: "Autre panier" });
    expect(await store.getState().openDraft(parked.id)).toBe(true);
    expect(store.getState().cart.items.map((l) => l.title)).toEqual(["Baguette"]);
    const drafts = store.getState().drafts;
    expect(drafts).toHaveLength(1);
    expect(drafts[0]!.id).not.toBe(parked.id);
    expect(drafts[0]!.cart.items.map((l) => l.title)).toEqual(["Autre panier"]);
  });

  it("moves the lines out of their shop's active cart when a draft of another shop opens", async () => {
    storage.setItem(`selectedShopId_${COMPANY}`, "shop_b");
    const store = await started();
    await store.getState().handleScannedCode("2000000000015");
    await store.getState().saveAsDraft();
    const parked = store.getState().drafts[0]!;
    await store.getState().switchShop("shop_a");
    await store.getState().handleScannedCode("2000000000015");
    await store.getState().flushCartSave();
    expect(await store.getState().openDraft(parked.id)).toBe(true);
    expect(store.getState().cart.shopId).toBe("shop_b");
    await new Promise((resolve) => setTimeout(resolve, CART_SAVE_PAUSE_MS + 50));
    await store.getState().flushCartSave();

    // The basket of shop_a now lives only in the draft it was parked as.
    expect((await loadActiveCart(db, COMPANY, "shop_a"))?.items ?? []).toEqual([]);
    expect(store.getState().drafts.map((d) => [d.cart.shopId, d.cart.items.length])).toEqual([["shop_a", 1]]);
    expect((await loadActiveCart(db, COMPANY, "shop_b"))?.items.map((l) => l.id)).toEqual(["v_bread"]);
    store.getState().dispose();
    storage.setItem(`selectedShopId_${COMPANY}`, "shop_a");
    expect((await started()).getState().cart.items).toEqual([]);
  });

  it.each([
    ["another shop's draft over lines", "shop_b", "shop_a", true, "Bonapriso : brouillon ouvert, le panier d'Akwa a été mis en brouillon."],
    ["another shop's draft over an empty cart", "shop_b", "shop_a", false, "Bonapriso : brouillon ouvert."],
    ["the same shop's draft over lines", "shop_a", "shop_a", true, "Brouillon ouvert, le panier précédent a été mis en brouillon."],
    ["the same shop's draft over an empty cart", "shop_a", "shop_a", false, "Brouillon ouvert."],
  ])("says what opening %s did", async (_case, draftShop, screenShop, lines, text) => {
    storage.setItem(`selectedShopId_${COMPANY}`, draftShop);
    const store = await started();
    await store.getState().handleScannedCode("2000000000015");
    await store.getState().saveAsDraft();
    const parked = store.getState().drafts[0]!;
    await store.getState().switchShop(screenShop);
    if (lines) await store.getState().handleScannedCode("2000000000015");
    expect(await store.getState().openDraft(parked.id)).toBe(true);
    expect(store.getState().cart.shopId).toBe(draftShop);
    expect(store.getState().message).toEqual({ text, tone: "info" });
    expect(store.getState().drafts).toHaveLength(lines ? 1 : 0);
  });

  describe("says which draft action failed", () => {
    // A trigger makes the real statement fail the way a refused write does.
    const refuse = (event: "INSERT" | "DELETE") => {
      const row = event === "INSERT" ? "NEW" : "OLD";
      return db.execute(
        `CREATE TRIGGER refuse_drafts BEFORE ${event} ON pos_drafts WHEN substr(${row}.id, 1, 7) <> 'active:' ` +
          "BEGIN SELECT RAISE(ABORT, 'refused'); END",
      );
    };
    afterEach(async () => {
      await db.execute("DROP TRIGGER IF EXISTS refuse_drafts");
    });

    it.each([
      ["park", "INSERT", DRAFT_SAVE_FAILED_MESSAGE],
      ["open", "DELETE", DRAFT_OPEN_FAILED_MESSAGE],
      ["delete", "DELETE", DRAFT_DELETE_FAILED_MESSAGE],
    ] as const)("%s", async (action, event, text) => {
      const store = await started();
      await store.getState().handleScannedCode("2000000000015");
      if (action !== "park") await store.getState().saveAsDraft();
      const draftId = store.getState().drafts[0]?.id ?? "";
      await refuse(event);
      if (action === "park") await store.getState().saveAsDraft();
      if (action === "open") expect(await store.getState().openDraft(draftId)).toBe(false);
      if (action === "delete") await store.getState().deleteDraft(draftId);
      expect(store.getState().message).toEqual({ text, tone: "error" });
      expect(text).not.toBe(START_FAILED_MESSAGE);
      if (action === "park") expect(store.getState().cart.items).toHaveLength(1);
      if (action !== "park") expect(store.getState().drafts.map((d) => d.id)).toEqual([draftId]);
    });
  });
});

describe("completing a sale", () => {
  const cash = (amount: number, received = amount) => ({
    treasuryAccountId: "acc_cash", treasuryAccountLabel: "Caisse", method: "cash", methodLabel: "Caisse",
    amount, amountReceived: received, changeAmount: received - amount, printReceipt: false,
  });

  it("stores the sale, starts an empty cart, shows the reference and asks for a sync", async () => {
    await db.execute("DELETE FROM orders");
    await db.execute("DELETE FROM pos_counters");
    const store = await started();
    await store.getState().handleScannedCode("2000000000015");
    await store.getState().handleScannedCode("2000000000015");
    store.getState().setSearch("Bague");
    let syncs = 0;
    const stored = await store.getState().completeSale([cash(500, 1000)], {
      companyName: "Boutique", cashier: "Awa", syncNow: () => void syncs++,
    });
    expect(stored).toBe(true);
    expect(store.getState().cart.items).toEqual([]);
    // The next customer starts from the whole catalogue, not the last search.
    expect(store.getState().search).toBe("");
    expect(store.getState().cart.shopId).toBe("shop_a");
    expect(store.getState().message?.text).toMatch(/^Vente #POS_[A-Z2-9]{4}_1 enregistrée hors ligne\.$/);
    expect(syncs).toBe(1);
    const [order] = await db.select<{ reference: string; amount: number; billing_status: string }[]>(
      "SELECT reference, amount, billing_status FROM orders WHERE company_id = ?", [COMPANY]);
    expect(order).toMatchObject({ amount: 500, billing_status: "paid" });
    expect(store.getState().message?.text).toContain(order!.reference);
    // The emptied cart was written with the sale: a crash right now restarts on an empty cart,
    // never on the lines just sold.
    expect((await loadActiveCart(db, COMPANY, "shop_a"))?.items).toEqual([]);
    // The catalogue is read again: the two loaves sold are gone from the stock shown.
    await vi.waitFor(() => expect(store.getState().items.find((i) => i.id === "v_bread")?.stockQuantity).toBe(0));
  });

  it("keeps the cart and says why when the sale cannot be stored", async () => {
    const store = await started();
    await store.getState().handleScannedCode("2000000000015");
    const before = store.getState().cart;
    let syncs = 0;
    // A database that refuses the order row, on whichever connection the sale runs.
    await db.execute(
      "CREATE TRIGGER IF NOT EXISTS refuse_orders BEFORE INSERT ON orders BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    try {
      const stored = await store.getState().completeSale([cash(250)], { companyName: null, cashier: null, syncNow: () => void syncs++ });
      expect(stored).toBe(false);
    } finally {
      await db.execute("DROP TRIGGER IF EXISTS refuse_orders");
    }
    expect(store.getState().cart).toEqual(before);
    expect((await loadActiveCart(db, COMPANY, "shop_a"))?.items.map((l) => l.id)).toEqual(["v_bread"]);
    expect(store.getState().message).toMatchObject({ tone: "error" });
    expect(store.getState().message?.text).toContain("disque plein");
    expect(syncs).toBe(0);
  });

  // A real host router killed around the sale's transaction, then started again on the same
  // folders. The emptied active cart goes with the sale or not at all: the till restarts on the
  // lines exactly when they were not sold, so checking out again never sells them twice.
  describe("with its host killed while it is stored", () => {
    const homes: BridgeHome[] = [];
    const noSync = { companyName: null, cashier: null, syncNow: () => {} };

    afterEach(async () => {
      setTransport(null);
      await Promise.all(homes.splice(0).map((home) => home.dispose()));
    });

    it.each<[string, CrashPoint["when"], boolean]>([
      ["before the sale's transaction", "before", false],
      ["halfway through it", "during", false],
      ["after its commit, its answer unsent", "after", true],
    ])("%s: the restarted till holds the lines only when the sale is not stored", async (_case, when, saleStored) => {
      const home = bridgeHome();
      homes.push(home);
      const dying = await home.start({ match: "INSERT INTO orders", when });
      setTransport(dying.transport);
      // The file's helpers work on `db`: here it is the killed host's database.
      db = await openDatabaseForBoot();
      await seed();
      const till = await started();
      await till.getState().handleScannedCode("2000000000015");
      await till.getState().handleScannedCode("2000000000015");
      expect(await till.getState().completeSale([cash(500)], noSync)).toBe(false);
      // Killed at its crash point, not by anything else.
      expect(await dying.ended).toBe("SIGKILL");
      till.getState().dispose();

      setTransport((await home.start()).transport);
      db = await openDatabaseForBoot();
      const sales = () => rows(db, "SELECT amount FROM orders WHERE company_id = ?", [COMPANY]);
      const stock = () => rows(db, "SELECT stock_quantity FROM product_variants WHERE id = 'v_bread'");
      expect(await sales()).toEqual(saleStored ? [{ amount: 500 }] : []);
      const restarted = await started();
      expect(restarted.getState().cart.items.map((l) => [l.id, l.quantity])).toEqual(saleStored ? [] : [["v_bread", 2]]);

      // The cashier checks out again what the till shows: the two loaves are sold once in all.
      expect(await restarted.getState().completeSale([cash(500)], noSync)).toBe(!saleStored);
      expect(await sales()).toEqual([{ amount: 500 }]);
      expect(await stock()).toEqual([{ stock_quantity: 0 }]);
      expect((await loadActiveCart(db, COMPANY, "shop_a"))?.items).toEqual([]);
    }, 90_000);
  });
});
