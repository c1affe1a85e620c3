import { ShoppingCart } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { useSync } from "../../providers/SyncProvider";
import { useDatabasePreparation } from "../../providers/DatabaseProvider";
import { authStore } from "../../auth/store";
import { Database, DATABASE_ADDRESS, isFullscreen, openDatabase, setFullscreen } from "../../bridge";
import { formatMoney } from "../../lib/format";
import { MEDIA_CACHE_UPDATED_EVENT } from "../../media";
import { totalQuantity } from "../cart/cart";
import { cartTotals } from "../cart/pricing";
import type { CartItem } from "../cart/types";
import type { CatalogProductGroup } from "../catalogue/types";
import { cartShop, createPosStore, type PosStore } from "../posStore";
import { focusPlace } from "./keys";
import { searchInput, tillKeyAction } from "./tillKeys";
import { CameraScannerDialog } from "./CameraScannerDialog";
import { CartPanel } from "./CartPanel";
import { CatalogueArea } from "./CatalogueArea";
import { DraftsDialog } from "./DraftsDialog";
import { MessageBar } from "./MessageBar";
import { OfferPickerDialog } from "./OfferPickerDialog";
import { OptionDialog } from "./OptionDialog";
import { PosHeader, type PosHeaderSlots } from "./PosHeader";
import { ProfessionalDialog } from "./ProfessionalDialog";
import { useMediaQuery } from "./useMediaQuery";
import { PosStoreContext, usePos } from "./usePos";
import { useWedgeScanner } from "./useWedgeScanner";
import { VariantPickerDialog } from "./VariantPickerDialog";
import { CustomerPicker } from "./CustomerPicker";
import { CashPanel } from "./CashPanel";
import { DayReport } from "./DayReportDialog";
import { DeviceCodeBadge } from "./DeviceCodeBadge";
import { OrderHistory } from "./OrderHistory";
import { PaymentDialog } from "./PaymentDialog";
import { PrinterSettingsButton } from "./PrinterSettings";
import { DialogFocusHome } from "../../frame/Modal";
import { offeredAccounts } from "../checkout/payment";
import type { PaymentEntry } from "../checkout/types";
import { useRefusalNotice } from "./useRefusalNotice";

/** Places the next screens fill; each is optional and the screen works without them. */
export interface PosScreenSlots extends PosHeaderSlots {
  cashPanel?: ReactNode;
  customer?: ReactNode;
  /** Opens checkout; "Encaisser" and Enter stay inactive without it. */
  onCheckout?: () => void;
  /** A new-customer or checkout dialog is open: the wedge scanner and Enter stand aside. */
  blockingDialogOpen?: boolean;
}

const WIDE_QUERY = "(min-width: 1100px)";

// The frame after the next one: by then the current state has been painted.
const afterNextPaint = (job: () => void) => requestAnimationFrame(() => requestAnimationFrame(job));

/** Opens the database the boot prepared, or loads it when the preparation failed. */
async function preparedDatabase(preparation: Promise<Database | null> | null): Promise<Database> {
  const prepared = preparation ? await preparation : null;
  return prepared ?? openDatabase();
}

export default function PosScreen(slots: PosScreenSlots) {
  const [store] = useState<PosStore>(() => createPosStore({ db: Database.get(DATABASE_ADDRESS), afterPaint: afterNextPaint }));
  const preparation = useDatabasePreparation();
  const companyId = useStore(authStore, (s) => (s.user?.company?.id ?? null) || null);
  const userId = useStore(authStore, (s) => (s.user?.sub == null ? null : String(s.user.sub)));
  const lastSyncAt = useSync().state?.lastSyncAt ?? null;
  const started = useRef(false);

  useEffect(() => () => store.getState().dispose(), [store]);

  useEffect(() => {
    if (!companyId) return;
    let cancelled = false;
    preparedDatabase(preparation)
      .then(() => {
        if (cancelled) return;
        started.current = true;
        return store.getState().start(companyId, userId);
      })
      .catch((e: unknown) => {
        if (!cancelled) store.getState().showMessage(e instanceof Error ? e.message : String(e), "error");
      });
    return () => {
      cancelled = true;
    };
  }, [store, preparation, companyId, userId]);

  // The first value is the one the start already saw.
  const seenSync = useRef(lastSyncAt);
  useEffect(() => {
    if (lastSyncAt === seenSync.current) return;
    seenSync.current = lastSyncAt;
    if (started.current) void store.getState().afterSync();
  }, [store, lastSyncAt]);

  useEffect(() => {
    const reload = () => void store.getState().reloadCatalogue();
    window.addEventListener(MEDIA_CACHE_UPDATED_EVENT, reload);
    return () => window.removeEventListener(MEDIA_CACHE_UPDATED_EVENT, reload);
  }, [store]);

  return (
    <PosStoreContext.Provider value={store}>
      <PosLayout {...slots} />
    </PosStoreContext.Provider>
  );
}

type OpenDialog =
  | { kind: "camera" }
  | { kind: "discounts" }
  | { kind: "taxes" }
  | { kind: "drafts" }
  | { kind: "variants"; group: CatalogProductGroup }
  | null;

function PosLayout({ cashPanel, customer, onCheckout: checkoutSlot, blockingDialogOpen: blockingSlot, ...headerSlots }: PosScreenSlots) {
  const wide = useMediaQuery(WIDE_QUERY);
  const [cartOpen, setCartOpen] = useState(false);
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [paying, setPaying] = useState(false);
  const [addingCustomer, setAddingCustomer] = useState(false);
  const { syncNow, state: syncState } = useSync();
  const refusal = useRefusalNotice();
  const user = useStore(authStore, (s) => s.user);
  const companyId = usePos((s) => s.companyId);
  const completeSale = usePos((s) => s.completeSale);
  const onCheckout = checkoutSlot ?? (() => setPaying(true));
  const blockingDialogOpen = Boolean(blockingSlot) || paying || addingCustomer;
  const db = useMemo(() => Database.get(DATABASE_ADDRESS), []);
  const companyName = user?.company?.name ?? null;
  const cashier = user?.name ?? null;
  const search = useRef<HTMLInputElement>(null);
  // The screen itself: focus rests here between actions, so the scanner and Enter are heard.
  const home = useRef<HTMLDivElement>(null);
  const pending = usePos((s) => s.pending);
  const cancelPending = usePos((s) => s.cancelPending);
  const addCartLine = usePos((s) => s.addCartLine);
  const handleScannedCode = usePos((s) => s.handleScannedCode);
  const setSearch = usePos((s) => s.setSearch);
  const setNextQuantity = usePos((s) => s.setNextQuantity);
  const productsOnly = usePos((s) => s.productsOnly);
  const setProductsOnly = usePos((s) => s.setProductsOnly);
  const cart = usePos((s) => s.cart);
  const reference = usePos((s) => s.reference);
  const currencyName = usePos((s) => cartShop(s)?.currencyName ?? "FCFA");
  const showMessage = usePos((s) => s.showMessage);
  const total = useMemo(() => cartTotals(cart, reference).total, [cart, reference]);
  const accounts = useMemo(() => offeredAccounts(reference.treasuryAccounts, cart.shopId || null), [reference, cart.shopId]);

  const storeSale = async (tenders: PaymentEntry[]) => {
    const stored = await completeSale(tenders, {
      companyName,
      cashier,
      cashierId: user?.sub == null ? null : String(user.sub),
      syncNow: () => void syncNow(),
    });
    if (stored) {
      setPaying(false);
      setCartOpen(false);
      // The drawer the dialog came from is gone on narrow screens: the screen takes the focus.
      requestAnimationFrame(focusHome);
    }
    return stored;
  };

  // Stable, so that a cart change re-renders only the tiles whose quantity moved.
  const openScanner = useCallback(() => setDialog({ kind: "camera" }), []);
  const openGroup = useCallback((group: CatalogProductGroup) => setDialog({ kind: "variants", group }), []);

  const focusHome = useCallback(() => home.current?.focus({ preventScroll: true }), []);
  useEffect(() => focusHome(), [focusHome]);

  // Text for the search field, typed there or on the screen: "24*" is a quantity for the next item.
  const onSearchText = useCallback(
    (text: string, typedOnScreen = false) => {
      const input = searchInput(text);
      if (input.kind === "quantity") {
        setNextQuantity(input.quantity);
        if (!typedOnScreen) setSearch("");
        focusHome();
        return;
      }
      setSearch(input.text);
      if (typedOnScreen) {
        const field = search.current;
        field?.focus();
        // The caret after the moved characters, where the next ones go.
        requestAnimationFrame(() => field?.setSelectionRange(field.value.length, field.value.length));
      }
    },
    [setNextQuantity, setSearch, focusHome],
  );
  const searchText = usePos((s) => s.search);
  const searchNow = useRef(searchText);
  searchNow.current = searchText;
  // Moved into the search field; taken back when the scanner turns out to have typed them.
  const onTyped = useCallback(
    (text: string) => {
      const previous = searchNow.current;
      onSearchText(text, true);
      return () => {
        setSearch(previous);
        focusHome();
      };
    },
    [onSearchText, setSearch, focusHome],
  );

  const scannerOpen = dialog?.kind === "camera";
  const onScan = useCallback((code: string) => void handleScannedCode(code), [handleScannedCode]);
  useWedgeScanner(onScan, !scannerOpen && !blockingDialogOpen, onTyped);

  const checkoutReady = cart.items.length > 0 && cart.shopId !== "" && onCheckout !== undefined;
  const keys = useRef({ productsOnly, checkoutReady, onCheckout, blockingDialogOpen, cartEmpty: cart.items.length === 0 });
  keys.current = { productsOnly, checkoutReady, onCheckout, blockingDialogOpen, cartEmpty: cart.items.length === 0 };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const k = keys.current;
      const action = tillKeyAction(event.key, {
        place: focusPlace(event.target),
        checkoutReady: k.checkoutReady && !k.cartEmpty,
        blocked: k.blockingDialogOpen,
        handled: event.defaultPrevented,
      });
      if (action === null) return;
      event.preventDefault();
      switch (action) {
        case "focusSearch":
          search.current?.focus();
          search.current?.select();
          break;
        case "toggleView":
          setProductsOnly(!k.productsOnly);
          break;
        case "fullscreen":
          isFullscreen()
            .then((on) => setFullscreen(!on))
            .catch((e: unknown) => showMessage(e instanceof Error ? e.message : String(e), "error"));
          break;
        case "checkout":
          // The screen's shortcut, not the focused tile's: closing checkout gives the screen back.
          focusHome();
          k.onCheckout?.();
          break;
        case "home":
          focusHome();
          break;
        case "swallow":
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [setProductsOnly, showMessage, focusHome]);

  const lineAdded = (line: CartItem) => {
    if (addCartLine(line)) {
      cancelPending();
      // The variants it came from would keep the focus behind them.
      setDialog((open) => (open?.kind === "variants" ? null : open));
      // The next scan or Enter is the screen's, once the dialog has given the focus back.
      requestAnimationFrame(focusHome);
    }
  };

  const panel = (
    <CartPanel
      customerSlot={customer ?? <CustomerPicker db={db} syncNow={() => void syncNow()} onDialogOpenChange={setAddingCustomer} />}
      onCheckout={checkoutReady ? onCheckout : undefined}
      onOpenDiscounts={() => setDialog({ kind: "discounts" })}
      onOpenTaxes={() => setDialog({ kind: "taxes" })}
      onOpenDrafts={() => setDialog({ kind: "drafts" })}
      onClose={wide ? undefined : () => setCartOpen(false)}
    />
  );

  return (
    <DialogFocusHome.Provider value={home}>
    <div
      ref={home}
      tabIndex={-1}
      data-testid="pos-screen"
      className="flex h-full min-h-0 flex-col bg-slate-50 font-sans text-slate-900 antialiased outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary-700"
    >
      <PosHeader
        deviceCode={<DeviceCodeBadge />}
        printerSettings={<PrinterSettingsButton onNotice={(text) => showMessage(text, "info")} />}
        orderHistory={<OrderHistory db={db} companyName={companyName} cashier={cashier} lastSyncAt={syncState?.lastSyncAt ?? null} />}
        dayReport={<DayReport db={db} />}
        {...headerSlots}
      />
      <main className="flex min-h-0 flex-1 flex-col">
      {cashPanel ?? <CashPanel db={db} />}
      <MessageBar refusal={refusal.refusal} onDismissRefusal={refusal.dismiss} />
      <div className="flex min-h-0 flex-1">
        <CatalogueArea ref={search} onOpenScanner={openScanner} onOpenGroup={openGroup} onSearchText={onSearchText} onScan={onScan} onHome={focusHome} />
        {wide && <div className="w-[380px] shrink-0 border-l border-slate-200">{panel}</div>}
      </div>
      {!wide && (
        <div className="shrink-0 border-t border-slate-200 bg-white p-2">
          <button
            type="button"
            data-testid="pos-open-cart"
            onClick={() => setCartOpen(true)}
            className="flex min-h-12 w-full items-center justify-between rounded-lg bg-slate-900 px-4 font-semibold text-white"
          >
            <span className="inline-flex items-center gap-2">
              <ShoppingCart aria-hidden className="size-5" />
              Voir le panier ({totalQuantity(cart)})
            </span>
            <span className="tabular-nums">{formatMoney(total, currencyName)}</span>
          </button>
        </div>
      )}
      </main>
      {!wide && cartOpen && (
        <div role="dialog" aria-label="Panier" className="fixed inset-0 z-40 flex justify-end bg-slate-900/40">
          <div className="h-full w-full max-w-md shadow-xl">{panel}</div>
        </div>
      )}

      {dialog?.kind === "camera" && <CameraScannerDialog onCode={onScan} onClose={() => setDialog(null)} />}
      {(dialog?.kind === "discounts" || dialog?.kind === "taxes") && (
        <OfferPickerDialog kind={dialog.kind} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === "drafts" && (
        <DraftsDialog
          onClose={() => setDialog(null)}
          onOpened={() => {
            setDialog(null);
            setCartOpen(true);
          }}
        />
      )}
      {dialog?.kind === "variants" && <VariantPickerDialog group={dialog.group} onClose={() => setDialog(null)} />}
      {pending?.kind === "options" && (
        <OptionDialog item={pending.item} currencyName={currencyName} onConfirm={lineAdded} onClose={cancelPending} />
      )}
      {paying && companyId && (
        <PaymentDialog
          companyId={companyId}
          total={total}
          currencyName={currencyName}
          accounts={accounts}
          onComplete={storeSale}
          onClose={() => setPaying(false)}
        />
      )}
      {pending?.kind === "professional" && (
        <ProfessionalDialog item={pending.item} onConfirm={lineAdded} onClose={cancelPending} />
      )}
    </div>
    </DialogFocusHome.Provider>
  );
}
