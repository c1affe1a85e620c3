// The till's cart, framework-free: the signed-in company's shops, offers and flags it is priced
// against, the cart itself (saved as the shop's active cart 150 ms after each change), the parked
// drafts, the sale of the cart, and the message the screen shows.
import { createStore, type StoreApi } from "zustand";
import { errorText, HostError, type BatchStatement, type Database, type HostErrorCode } from "../../bridge";
import { printFailureText, printReceipt, RECEIPT_SENT } from "../../printing/printReceipt";
import type { ReceiptData } from "../../printing/receiptData";
import { receiptFromSale } from "../checkout/receiptFromSale";
import { findByBarcode } from "../catalogue/catalogue";
import { CATALOGUE_FAILED_MESSAGE } from "../catalogue/catalogueStore";
import type { CatalogItem } from "../catalogue/types";
import { completedSale } from "../checkout/completedSale";
import { createSale, SALE_FAILED_MESSAGE } from "../checkout/createSale";
import { wantsReceipt } from "../checkout/payment";
import { chosenDiscounts, chosenTaxes } from "../checkout/saleStatements";
import type { PaymentEntry } from "../checkout/types";
import { addUnits, cartItemFrom, changeQuantity, emptyCart, routeChoice, setQuantity, STOCK_LIMIT_MESSAGE } from "./cart";
import {
  activeCartStatement,
  deleteDraft,
  deleteDraftStatement,
  draftOpenedMessage,
  draftStatement,
  listDrafts,
  loadActiveCart,
  saveActiveCart,
} from "./drafts";
import { companyFlags, loadCompanyFlagSources } from "./flags";
import { toggleDiscount, toggleTax } from "./offers";
import { cartTotals } from "./pricing";
import { loadReferenceData } from "./referenceData";
import { pickShop, readStoredShopId, shopAfterSync, storeShopId } from "./shopChoice";
import type { Cart, CartItem, CompanyFlags, PosCustomer, PosDraft, PosReferenceData, PosShop } from "./types";

export const CART_SAVE_PAUSE_MS = 150;

export const START_FAILED_MESSAGE = "Impossible de charger les données POS.";
export const DRAFT_SAVED_MESSAGE = "Panier enregistré comme brouillon.";
export const DRAFT_SAVE_FAILED_MESSAGE = "Impossible d'enregistrer le panier comme brouillon.";
export const DRAFT_OPEN_FAILED_MESSAGE = "Impossible d'ouvrir le brouillon.";
export const DRAFT_DELETE_FAILED_MESSAGE = "Impossible de supprimer le brouillon.";
export const ACTIVE_CART_SAVE_FAILED = "[pos] active cart persistence failed";
export const RECEIPT_FAILED_MESSAGE = "Impossible d'imprimer le reçu.";
export const RECEIPT_PRINTING_MESSAGE = "Impression du reçu…";
export const saleStoredMessage = (reference: string): string => `Vente ${reference} enregistrée hors ligne.`;
export const nextQuantityMessage = (quantity: number): string => `Quantité ${quantity} pour le prochain article.`;
export const scannedItemMessage = (title: string): string => `${title} ajouté au panier.`;
export const unknownCodeMessage = (code: string): string => `Aucun produit trouvé pour le code ${code}.`;

/** Who sells, as the receipt names them, and how to ask for a sync. */
export interface SaleContext {
  companyName: string | null;
  cashier: string | null;
  /** The signed-in user's id, for the fiscal journal. */
  cashierId?: string | null;
  syncNow(): void;
}

export interface PosMessage {
  text: string;
  tone: "info" | "error";
  /** Set when the text is a host failure's: what it was, for code to branch on. */
  code?: HostErrorCode;
  /** A sale's receipt that never printed: the message offers to print it. */
  receipt?: ReceiptData;
}

/** The message for a failure: its text (`fallback` when it has none) and, from the host, its code. */
export function failureMessage(e: unknown, fallback: string): PosMessage {
  const text = errorText(e) || fallback;
  return e instanceof HostError ? { text, tone: "error", code: e.code } : { text, tone: "error" };
}

// The store's conditions whose host text is a French reason the cashier can act on.
const STORAGE_CONDITIONS: ReadonlySet<HostErrorCode> = new Set(["storage_full", "busy", "forbidden", "unavailable"]);

/**
 * The failure of one of the cashier's actions: its own text, then the host's reason when it is
 * one the cashier can act on (disk full, data held by another program…); a bare statement
 * failure's technical text is left to the log.
 */
export function actionFailure(e: unknown, action: string): PosMessage {
  if (!(e instanceof HostError) || !STORAGE_CONDITIONS.has(e.code)) {
    console.error("[pos]", action, errorText(e));
    return { text: action, tone: "error" };
  }
  return { text: `${action} ${e.message}`, tone: "error", code: e.code };
}

/** A chosen item waiting for its dialog (options or professionals). */
export interface PendingChoice {
  kind: "options" | "professional";
  item: CatalogItem;
}

export type ChoiceSource = "tile" | "picker" | "scan";

export const NO_FLAGS: CompanyFlags = {
  allowNegativeStock: false,
  showQrCodeOnReceipt: true,
  autoAssignProfessional: false,
  cashControlEnabled: false,
  permissions: null,
};

const NO_REFERENCE: PosReferenceData = { shops: [], treasuryAccounts: [], customers: [], discounts: [], taxes: [] };

export interface CartState {
  companyId: string | null;
  reference: PosReferenceData;
  flags: CompanyFlags;
  cart: Cart;
  drafts: PosDraft[];
  message: PosMessage | null;
  pending: PendingChoice | null;
  /** Units the next item chosen is added with ("24*" typed before a scan); null for one. */
  nextQuantity: number | null;
}

export interface CartActions {
  /** Loads everything for the signed-in company and user; safe to call again on a company change. */
  start(companyId: string, userId: string | null): Promise<void>;
  /** After a sync moved `lastSyncAt`: reload what the sync may have changed. */
  afterSync(): Promise<void>;
  switchShop(shopId: string): Promise<void>;

  /**
   * Adds the item, or opens its dialog; "refused" when the stock forbids one more, "capped" when
   * it allowed fewer units than the next quantity asked (the stock message is shown then).
   */
  chooseItem(item: CatalogItem, source: ChoiceSource): "added" | "capped" | "dialog" | "refused";
  /**
   * Adds a line made by a dialog (configured product, booking) or directly from an item, with
   * the next quantity when one was typed; false when the stock refused every unit.
   */
  addCartLine(line: CartItem): boolean;
  /** The quantity the next item is added with; null goes back to one. */
  setNextQuantity(quantity: number | null): void;
  cancelPending(): void;
  changeQuantity(lineId: string, delta: 1 | -1): void;
  /** A typed quantity; 0 removes the line, the stock caps it with its message. */
  setQuantity(lineId: string, quantity: number): void;
  toggleDiscount(discountId: string): void;
  toggleTax(taxId: string): void;
  handleScannedCode(code: string): Promise<void>;
  /**
   * Enter in the search field: when the text is exactly a barcode of the shop's catalogue, the
   * item is added as a scan would add it, and the answer is true; otherwise nothing happens.
   */
  addByTypedCode(code: string): Promise<boolean>;
  /** The cart's customer; null for "Client de passage". */
  setCustomer(customer: PosCustomer | null): void;
  /** Customers found online or created here join the screen's list (new ids only). */
  addCustomers(customers: readonly PosCustomer[], where: "first" | "last"): void;
  /**
   * Stores the sale of the cart with its tenders. On success the cart starts over, the
   * catalogue reloads, the receipt is handed to printing and a sync is asked for; on failure the
   * cart stays and the message says why. Resolves true when the sale is stored.
   */
  completeSale(tenders: readonly PaymentEntry[], context: SaleContext): Promise<boolean>;

  saveAsDraft(): Promise<void>;
  openDraft(draftId: string): Promise<boolean>;
  deleteDraft(draftId: string): Promise<void>;

  showMessage(text: string, tone?: PosMessage["tone"]): void;
  dismissMessage(): void;
  /**
   * Prints the receipt the message offers, as a first print: the offer goes while it prints,
   * comes back with the reason when it fails again.
   */
  printMessageReceipt(): Promise<void>;
  /** Writes a pending active-cart save at once. */
  flushCartSave(): Promise<void>;
  /**
   * The screen is leaving: writes the pending cart. The store stays usable, as React may mount
   * the same screen again (development double mounting).
   */
  dispose(): void;
}

export type CartStore = StoreApi<CartState & CartActions>;

/** What the cart asks of the catalogue shown beside it. */
export interface CatalogueFollower {
  /** The company's data or the shop changed: the items and the collections load again. */
  reload(): void;
  /** The cart moves to another shop: the chosen collection is the old shop's. */
  leaveCollection(): void;
  /** A sale moved the stock shown on the items. */
  reloadItems(): void;
  /** A sale ended: the next customer's search starts empty. */
  startOver(): void;
}

export interface CartStoreOptions {
  db: Database;
  catalogue: CatalogueFollower;
  now?: () => number;
  /** Runs a job once the screen has shown the current state (the window passes a frame wait). */
  afterPaint?: (job: () => void) => void;
}

/** The shop the cart sells in, when it is one of the loaded shops. */
export function cartShop(state: Pick<CartState, "cart" | "reference">): PosShop | null {
  return state.reference.shops.find((s) => s.id === state.cart.shopId) ?? null;
}

export function createCartStore({
  db,
  catalogue,
  now = () => Date.now(),
  afterPaint = (job) => setTimeout(job, 0),
}: CartStoreOptions): CartStore {
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let saving: Promise<void> = Promise.resolve();
  let startRequest = 0;
  let userId: string | null = null;

  return createStore<CartState & CartActions>()((set, get) => {
    const showError = (e: unknown, fallback: string) => set({ message: failureMessage(e, fallback) });
    const showActionFailure = (e: unknown, action: string) => set({ message: actionFailure(e, action) });

    // A print that fails leaves the offer to print the same receipt again. While a retry prints,
    // its message stands in for the offer; a retry cancelled in the device chooser brings it back.
    const printFirst = (receipt: ReceiptData): Promise<void> =>
      printReceipt(receipt).then(
        (outcome) => {
          if (get().message?.text !== RECEIPT_PRINTING_MESSAGE) return;
          set({ message: outcome.cancelled ? { text: RECEIPT_FAILED_MESSAGE, tone: "error", receipt } : { text: RECEIPT_SENT, tone: "info" } });
        },
        (e: unknown) => set({ message: { text: printFailureText(e, RECEIPT_FAILED_MESSAGE), tone: "error", receipt } }),
      );

    // Saves run one after another, so the last cart written is the last one changed.
    const saveNow = (): Promise<void> => {
      const { companyId, cart } = get();
      if (!companyId || !cart.shopId) return saving;
      saving = saving.then(() =>
        saveActiveCart(db, companyId, cart, now()).catch((e: unknown) => console.error(ACTIVE_CART_SAVE_FAILED, e)),
      );
      return saving;
    };

    // Every cart change lands here, so the active cart is always 150 ms from being stored.
    const setCart = (cart: Cart) => {
      set({ cart });
      if (saveTimer) clearTimeout(saveTimer);
      saveTimer = setTimeout(() => {
        saveTimer = null;
        void saveNow();
      }, CART_SAVE_PAUSE_MS);
    };

    // The next quantity is used by the first addition that comes, whatever its outcome.
    const addWithNextQuantity = (line: CartItem): "added" | "capped" | "refused" => {
      const { cart, flags, nextQuantity } = get();
      if (nextQuantity !== null) set({ nextQuantity: null });
      const result = addUnits(cart, line, nextQuantity ?? 1, flags.allowNegativeStock);
      if (result.capped) set({ message: { text: STOCK_LIMIT_MESSAGE, tone: "error" } });
      if (result.added === 0) return "refused";
      setCart(result.cart);
      return result.capped ? "capped" : "added";
    };

    // A scanned or typed code's item: chosen as from a tile, and the message says so, unless the
    // stock said otherwise.
    const chooseScanned = (item: CatalogItem) => {
      const outcome = get().chooseItem(item, "scan");
      if (outcome === "added" || outcome === "dialog") set({ message: { text: scannedItemMessage(item.title), tone: "info" } });
    };

    const loadShopCart = async (companyId: string, shopId: string): Promise<Cart> =>
      (await loadActiveCart(db, companyId, shopId)) ?? emptyCart(shopId);

    const reloadDrafts = async () => {
      const { companyId } = get();
      if (!companyId) return;
      set({ drafts: await listDrafts(db, companyId) });
    };

    // What a start and every sync reload: the reference lists and the flags, read together.
    const loadCompanyData = async (companyId: string) => {
      const [reference, sources] = await Promise.all([
        loadReferenceData(db, companyId, now()),
        loadCompanyFlagSources(db, companyId, userId ?? ""),
      ]);
      return { reference, flags: companyFlags(sources) };
    };

    return {
      companyId: null,
      reference: NO_REFERENCE,
      flags: NO_FLAGS,
      cart: emptyCart(""),
      drafts: [],
      message: null,
      pending: null,
      nextQuantity: null,

      async start(companyId, user) {
        const request = ++startRequest;
        userId = user;
        const companyChanged = get().companyId !== companyId;
        set({ companyId });
        try {
          const { reference, flags } = await loadCompanyData(companyId);
          if (request !== startRequest) return;
          const shop = pickShop(reference.shops, readStoredShopId(companyId));
          let cart = get().cart;
          const keep = !companyChanged && (cart.shopId !== "" || cart.items.length > 0);
          if (!keep) cart = shop ? await loadShopCart(companyId, shop.id) : emptyCart("");
          if (request !== startRequest) return;
          set({ reference, flags, cart });
          await reloadDrafts();
        } catch (e) {
          if (request !== startRequest) return;
          showError(e, START_FAILED_MESSAGE);
        }
        catalogue.reload();
      },

      async afterSync() {
        const { companyId } = get();
        if (!companyId) return;
        try {
          const { reference, flags } = await loadCompanyData(companyId);
          if (get().companyId !== companyId) return;
          set({ reference, flags });
          const shop = shopAfterSync(reference.shops, get().cart, readStoredShopId(companyId));
          if (shop) {
            storeShopId(companyId, shop.id);
            // The shop taken over may have a cart of its own: show it rather than save over it.
            const next = await loadShopCart(companyId, shop.id);
            if (get().companyId !== companyId) return;
            set({ cart: next });
          }
          await reloadDrafts();
        } catch (e) {
          showError(e, START_FAILED_MESSAGE);
        }
        catalogue.reload();
      },

      async switchShop(shopId) {
        const { companyId, cart, reference } = get();
        if (!companyId || cart.items.length > 0 || shopId === cart.shopId) return;
        if (!reference.shops.some((s) => s.id === shopId)) return;
        await get().flushCartSave();
        storeShopId(companyId, shopId);
        catalogue.leaveCollection();
        try {
          const next = await loadShopCart(companyId, shopId);
          set({ cart: next });
        } catch (e) {
          set({ cart: emptyCart(shopId) });
          showError(e, START_FAILED_MESSAGE);
        }
        catalogue.reload();
      },

      chooseItem(item) {
        const route = routeChoice(item, get().flags);
        if (route === "add") return addWithNextQuantity(cartItemFrom(item));
        set({ pending: { kind: route, item } });
        return "dialog";
      },

      addCartLine(line) {
        return addWithNextQuantity(line) !== "refused";
      },

      setNextQuantity(quantity) {
        set(quantity === null ? { nextQuantity: null } : { nextQuantity: quantity, message: { text: nextQuantityMessage(quantity), tone: "info" } });
      },

      cancelPending() {
        // A quantity typed for the item whose dialog was cancelled is not the next one's.
        set({ pending: null, nextQuantity: null });
      },

      changeQuantity(lineId, delta) {
        const { cart, flags } = get();
        const result = changeQuantity(cart, lineId, delta, flags.allowNegativeStock);
        if (result.capped) set({ message: { text: STOCK_LIMIT_MESSAGE, tone: "error" } });
        if (result.cart !== cart) setCart(result.cart);
      },

      setQuantity(lineId, quantity) {
        const { cart, flags } = get();
        const result = setQuantity(cart, lineId, quantity, flags.allowNegativeStock);
        if (result.capped) set({ message: { text: STOCK_LIMIT_MESSAGE, tone: "error" } });
        if (result.cart !== cart) setCart(result.cart);
      },

      toggleDiscount(discountId) {
        setCart(toggleDiscount(get().cart, discountId));
      },

      toggleTax(taxId) {
        setCart(toggleTax(get().cart, taxId));
      },

      async handleScannedCode(code) {
        const { cart } = get();
        let item: CatalogItem | null;
        try {
          item = await findByBarcode(db, code, cart.shopId || null);
        } catch (e) {
          showError(e, CATALOGUE_FAILED_MESSAGE);
          return;
        }
        if (!item) {
          set({ message: { text: unknownCodeMessage(code), tone: "error" } });
          return;
        }
        chooseScanned(item);
      },

      async addByTypedCode(code) {
        let item: CatalogItem | null;
        try {
          item = await findByBarcode(db, code, get().cart.shopId || null);
        } catch (e) {
          showError(e, CATALOGUE_FAILED_MESSAGE);
          return false;
        }
        if (!item) return false;
        chooseScanned(item);
        return true;
      },

      setCustomer(customer) {
        setCart({ ...get().cart, customer });
      },

      addCustomers(customers, where) {
        const { reference } = get();
        const known = new Set(reference.customers.map((c) => c.id));
        const fresh = customers.filter((c) => !known.has(c.id));
        if (fresh.length === 0) return;
        const list = where === "first" ? [...fresh, ...reference.customers] : [...reference.customers, ...fresh];
        set({ reference: { ...reference, customers: list } });
      },

      async completeSale(tenders, context) {
        const { companyId, cart, reference, flags } = get();
        const shop = cartShop(get());
        if (!companyId || !shop) {
          set({ message: { text: SALE_FAILED_MESSAGE, tone: "error" } });
          return false;
        }
        const totals = cartTotals(cart, reference);
        const discounts = chosenDiscounts(cart, reference);
        const taxes = chosenTaxes(cart, reference);
        let sale;
        try {
          // A save in flight must not land after the sale and bring the sold lines back.
          await get().flushCartSave();
          sale = await createSale(db, {
            companyId, cart, totals, tenders, currencyCode: shop.currencyCode, discounts, taxes,
            cashier: { id: context.cashierId ?? null, name: context.cashier },
            alsoWrite: [activeCartStatement(companyId, emptyCart(cart.shopId), now())],
          });
        } catch (e) {
          showError(e, SALE_FAILED_MESSAGE);
          return false;
        }
        set({ cart: emptyCart(cart.shopId), nextQuantity: null, message: { text: saleStoredMessage(sale.reference), tone: "info" } });
        catalogue.startOver();
        // The new stock is redrawn once the sale's confirmation is on screen, not before it.
        afterPaint(() => catalogue.reloadItems());
        if (wantsReceipt(tenders)) {
          const receipt = completedSale(
            { sale, shop, companyName: context.companyName, cashier: context.cashier, cart, totals, tenders, discounts, taxes,
              showQrCode: flags.showQrCodeOnReceipt },
            now(),
          );
          void printFirst(receiptFromSale(receipt));
        }
        context.syncNow();
        return true;
      },

      async saveAsDraft() {
        const { companyId, cart } = get();
        if (!companyId || !cart.shopId || cart.items.length === 0) return;
        try {
          // A save in flight must not bring the parked lines back after the batch.
          await get().flushCartSave();
          // The draft and the emptied active cart in one transaction: never the same lines twice.
          await db.executeBatch([
            draftStatement(companyId, cart, now()),
            activeCartStatement(companyId, emptyCart(cart.shopId), now()),
          ]);
          set({ cart: emptyCart(cart.shopId) });
          await reloadDrafts();
          set({ message: { text: DRAFT_SAVED_MESSAGE, tone: "info" } });
        } catch (e) {
          showActionFailure(e, DRAFT_SAVE_FAILED_MESSAGE);
        }
      },

      async openDraft(draftId) {
        const { companyId, drafts, reference } = get();
        const draft = drafts.find((d) => d.id === draftId);
        if (!companyId || !draft) return false;
        try {
          await get().flushCartSave();
          const current = get().cart;
          const at = now();
          // One transaction: the current lines move to a draft and leave their shop's active cart,
          // the opened draft becomes its shop's active cart and stops being a draft.
          const statements: BatchStatement[] = [];
          if (current.items.length > 0) statements.push(draftStatement(companyId, current, at));
          if (current.shopId && current.shopId !== draft.cart.shopId) {
            statements.push(activeCartStatement(companyId, emptyCart(current.shopId), at));
          }
          if (draft.cart.shopId) statements.push(activeCartStatement(companyId, draft.cart, at));
          statements.push(deleteDraftStatement(draft.id));
          await db.executeBatch(statements);
          const shopChanged = draft.cart.shopId !== current.shopId;
          // Opening another shop's draft moves the whole till: it must not happen unsaid.
          const shopName = (id: string) => reference.shops.find((s) => s.id === id)?.name ?? null;
          const text = draftOpenedMessage({
            movedTo: shopChanged && draft.cart.shopId ? shopName(draft.cart.shopId) : null,
            parkedFrom: current.items.length > 0 ? (shopName(current.shopId) ?? "") : null,
          });
          set({ cart: draft.cart, message: { text, tone: "info" } });
          if (shopChanged && draft.cart.shopId) {
            // The screen sells in the cart's shop: the catalogue and the next start follow it.
            storeShopId(companyId, draft.cart.shopId);
            catalogue.leaveCollection();
            catalogue.reload();
          }
          await reloadDrafts();
          return true;
        } catch (e) {
          showActionFailure(e, DRAFT_OPEN_FAILED_MESSAGE);
          return false;
        }
      },

      async deleteDraft(draftId) {
        try {
          await deleteDraft(db, draftId);
          await reloadDrafts();
        } catch (e) {
          showActionFailure(e, DRAFT_DELETE_FAILED_MESSAGE);
        }
      },

      showMessage(text, tone = "info") {
        set({ message: { text, tone } });
      },

      dismissMessage() {
        set({ message: null });
      },

      async printMessageReceipt() {
        const receipt = get().message?.receipt;
        if (!receipt) return;
        set({ message: { text: RECEIPT_PRINTING_MESSAGE, tone: "info" } });
        await printFirst(receipt);
      },

      async flushCartSave() {
        if (saveTimer) {
          clearTimeout(saveTimer);
          saveTimer = null;
          await saveNow();
        }
        await saving;
      },

      dispose() {
        void get().flushCartSave();
      },
    };
  });
}
