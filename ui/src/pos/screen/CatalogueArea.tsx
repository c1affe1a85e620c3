import { Grid2x2, Grid3x3, Layers, ScanBarcode, Search, X } from "lucide-react";
import { forwardRef, memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { lineQuantity, productQuantity } from "../cart/cart";
import { childChips, isTopChipSelected, topChips } from "../catalogue/chips";
import { gridWindow, isArrowKey, nextTileIndex, scrollTopShowing } from "../catalogue/gridNavigation";
import { catalogueTiles, type CatalogTile } from "../catalogue/grouping";
import { FieldScanWatch } from "../catalogue/scanner";
import type { CatalogProductGroup } from "../catalogue/types";
import { cartShop } from "../posStore";
import { ChipRow } from "./ChipRow";
import { itemTileView, ProductTile, type TileView } from "./ProductTile";
import { CHECKOUT_KEY, searchEnterCode } from "./tillKeys";
import { usePos } from "./usePos";

export interface CatalogueAreaProps {
  onOpenScanner(): void;
  onOpenGroup(group: CatalogProductGroup): void;
  /** The search field's text changed (a quantity prefix is the screen's to take). */
  onSearchText(text: string): void;
  /** A code to handle as a scan: a scanner typed it into the search field. */
  onScan(code: string): void;
  /** Focus back on the screen, where the wedge scanner listens. */
  onHome(): void;
}

// What the footer lists; Enter and F12 act as `tillKeyAction` says.
const KEY_HINTS: readonly (readonly [string, string])[] = [
  ["F1", "Recherche"],
  ["F2", "Produits / variantes"],
  ["← ↑ ↓ →", "Naviguer"],
  ["Espace", "Ajouter la tuile"],
  ["Échap", "Quitter le champ ou la tuile"],
  ["Entrée", "Encaisser depuis l'écran ou une tuile"],
  [CHECKOUT_KEY, "Encaisser"],
];

const CHIP =
  "inline-flex min-h-11 shrink-0 items-center gap-1.5 rounded-full border px-3 text-sm font-medium focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700";
const CHIP_ON = "border-primary-500 bg-primary-100 text-slate-900";
const CHIP_OFF = "border-slate-200 bg-white text-slate-700 hover:bg-slate-50";
// Only the rows in view (and two more each side) are rendered: a new result of up to 500 tiles
// then costs a screenful of tiles, whatever its length.
const GAP = 12;
const OVERSCAN_ROWS = 2;
const MIN_TILE = { compact: 128, large: 184 } as const;
// Title block and padding under the square image, until a rendered tile tells its real height.
const TEXT_BLOCK = { compact: 64, large: 76 } as const;

const TOOL =
  "inline-flex min-h-11 min-w-11 items-center justify-center gap-2 rounded-lg border border-slate-300 bg-white px-3 text-sm font-medium text-slate-700 hover:bg-slate-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700";

function Chip({ label, count, on, onClick }: { label: string; count: number; on: boolean; onClick(): void }) {
  return (
    <button type="button" aria-pressed={on} className={`${CHIP} ${on ? CHIP_ON : CHIP_OFF}`} onClick={onClick}>
      {label}
      <span className="tabular-nums text-slate-500">{count}</span>
    </button>
  );
}

function viewOf(tile: CatalogTile): TileView {
  if (tile.kind === "item") return itemTileView(tile.item);
  const { group } = tile;
  return {
    key: group.productId,
    title: group.title,
    productTitle: group.title,
    imageSrc: group.imageSrc,
    price: group.minPrice,
    fromPrice: true,
    followStock: group.followStock,
    stockQuantity: group.stockQuantity,
  };
}

/** Search row, collection chips, the tile grid and the key hints. */
export const CatalogueArea = memo(forwardRef<HTMLInputElement, CatalogueAreaProps>(function CatalogueArea(
  { onOpenScanner, onOpenGroup, onSearchText, onScan, onHome },
  searchRef,
) {
  const fieldScan = useRef(new FieldScanWatch());
  const addByTypedCode = usePos((s) => s.addByTypedCode);
  const search = usePos((s) => s.search);
  const setSearch = usePos((s) => s.setSearch);
  const items = usePos((s) => s.items);
  const itemsSearch = usePos((s) => s.itemsSearch);
  const loading = usePos((s) => s.catalogueLoading);
  const productsOnly = usePos((s) => s.productsOnly);
  const setProductsOnly = usePos((s) => s.setProductsOnly);
  const viewMode = usePos((s) => s.viewMode);
  const setViewMode = usePos((s) => s.setViewMode);
  const collections = usePos((s) => s.collections);
  const collectionId = usePos((s) => s.collectionId);
  const setCollection = usePos((s) => s.setCollection);
  const chooseCollection = usePos((s) => s.chooseCollectionChip);
  const cart = usePos((s) => s.cart);
  const allowNegative = usePos((s) => s.flags.allowNegativeStock);
  const currencyName = usePos((s) => cartShop(s)?.currencyName ?? "FCFA");
  const chooseItem = usePos((s) => s.chooseItem);
  const large = viewMode === "large";

  const tiles = useMemo(() => catalogueTiles(items, productsOnly), [items, productsOnly]);
  // Stable views let unchanged tiles skip rendering when only the cart moves.
  const views = useMemo(() => tiles.map((tile) => ({ tile, view: viewOf(tile) })), [tiles]);
  const grid = useGridWindow(views.length, viewMode);
  const shown = views.slice(grid.visible.first, grid.visible.end);
  // A new result starts at its top.
  const { scrollToTop } = grid;
  useLayoutEffect(() => scrollToTop(), [items, scrollToTop]);
  const byKey = useMemo(() => new Map(tiles.map((t) => [t.kind === "item" ? t.item.id : t.group.productId, t])), [tiles]);
  const tops = useMemo(() => topChips(collections), [collections]);
  const children = useMemo(() => childChips(collections, collectionId), [collections, collectionId]);

  const onChoose = useCallback(
    (key: string) => {
      const tile = byKey.get(key);
      if (!tile) return;
      if (tile.kind === "group") onOpenGroup(tile.group);
      else chooseItem(tile.item, "tile");
    },
    [byKey, chooseItem, onOpenGroup],
  );

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!isArrowKey(event.key)) return;
    const current = Number((document.activeElement as HTMLElement | null)?.dataset.index ?? NaN);
    if (!Number.isInteger(current)) return;
    event.preventDefault();
    if (event.key === "ArrowUp" && current < grid.visible.columns) {
      (searchRef as React.RefObject<HTMLInputElement | null>)?.current?.focus();
      return;
    }
    grid.focusTile(nextTileIndex(current, event.key, grid.visible.columns, views.length));
  };

  let empty: string | null = null;
  if (tiles.length === 0) {
    if (loading) empty = "Chargement du catalogue…";
    else if (itemsSearch.trim() !== "") empty = "Aucun produit ne correspond à la recherche.";
    else empty = "Aucun produit synchronisé dans le catalogue.";
  }

  return (
    <section aria-label="Catalogue" className="flex min-h-0 min-w-0 flex-1 flex-col">
      <div className="flex shrink-0 items-center gap-2 px-4 pb-2 pt-2">
        <label className="flex min-h-11 min-w-0 flex-1 items-center gap-2 rounded-lg border border-slate-500 bg-white px-3 focus-within:border-primary-700 focus-within:ring-2 focus-within:ring-primary-700">
          <Search aria-hidden className="size-4 shrink-0 text-slate-400" />
          <input
            ref={searchRef}
            type="text"
            data-testid="pos-search"
            value={search}
            onChange={(e) => onSearchText(e.target.value)}
            onKeyDown={(e) => {
              const field = e.currentTarget;
              const at = e.timeStamp > 0 ? e.timeStamp : performance.now();
              const scanned = fieldScan.current.handleKey(e, field.value, at);
              if (e.key === "Enter") {
                e.preventDefault();
                if (scanned) {
                  // A scanner typed into the field: the search stays what it was, the code is a scan.
                  setSearch(scanned.before);
                  onScan(scanned.code);
                  onHome();
                  return;
                }
                const code = searchEnterCode(field.value);
                if (code === null) return;
                void addByTypedCode(code).then((added) => {
                  if (!added) return;
                  setSearch("");
                  onHome();
                });
                return;
              }
              if (e.key !== "ArrowDown" || views.length === 0) return;
              e.preventDefault();
              grid.focusTile(0);
            }}
            placeholder="Rechercher un produit, SKU ou code-barres"
            aria-label="Rechercher un produit, SKU ou code-barres"
            className="min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-slate-400"
          />
          {search !== "" && (
            <button
              type="button"
              aria-label="Effacer la recherche"
              title="Effacer la recherche"
              onClick={() => {
                setSearch("");
                (searchRef as React.RefObject<HTMLInputElement | null>)?.current?.focus();
              }}
              className="-mr-3 flex size-11 shrink-0 items-center justify-center rounded-md text-slate-600 hover:bg-slate-100"
            >
              <X aria-hidden className="size-4" />
            </button>
          )}
        </label>
        <button type="button" className={TOOL} onClick={onOpenScanner} data-testid="pos-open-scanner">
          <ScanBarcode aria-hidden className="size-4" />
          Scanner
        </button>
        <button
          type="button"
          className={`${TOOL} ${productsOnly ? "" : "border-primary-500 bg-primary-50"}`}
          aria-pressed={!productsOnly}
          title="Produits / variantes"
          aria-label="Produits / variantes"
          onClick={() => setProductsOnly(!productsOnly)}
        >
          <Layers aria-hidden className="size-4" />
        </button>
        <button
          type="button"
          className={TOOL}
          title="Changer la taille de grille"
          aria-label="Changer la taille de grille"
          onClick={() => setViewMode(large ? "compact" : "large")}
        >
          {large ? <Grid3x3 aria-hidden className="size-4" /> : <Grid2x2 aria-hidden className="size-4" />}
        </button>
      </div>

      {tops.length > 0 && (
        <div className="shrink-0 px-4 pb-2">
          <ChipRow label="Collections">
            <button
              type="button"
              aria-pressed={collectionId === null}
              className={`${CHIP} ${collectionId === null ? CHIP_ON : CHIP_OFF}`}
              onClick={() => setCollection(null)}
            >
              Tous les produits
            </button>
            {tops.map(({ collection, count }) => (
              <Chip
                key={collection.id}
                label={collection.title}
                count={count}
                on={isTopChipSelected(collection, collectionId, collections)}
                onClick={() => chooseCollection(collection.id)}
              />
            ))}
          </ChipRow>
          {children.length > 0 && (
            <ChipRow label="Sous-collections" className="mt-1">
              {children.map(({ collection, count }) => (
                <Chip
                  key={collection.id}
                  label={collection.title}
                  count={count}
                  on={collection.id === collectionId}
                  onClick={() => chooseCollection(collection.id)}
                />
              ))}
            </ChipRow>
          )}
        </div>
      )}

      <div
        ref={grid.scrollRef}
        onScroll={grid.onScroll}
        className="min-h-0 flex-1 overflow-y-auto px-4 pb-3"
        data-testid="pos-grid-scroll"
        data-search={itemsSearch}
      >
        {empty !== null ? (
          <p data-testid="pos-catalogue-empty" className="py-16 text-center text-sm text-slate-500">
            {empty}
          </p>
        ) : (
          <div style={{ height: grid.visible.totalHeight, position: "relative" }}>
          <div
            data-testid="pos-grid"
            onKeyDown={onGridKey}
            className="absolute inset-x-0 top-0 grid gap-3"
            style={{
              gridTemplateColumns: `repeat(${grid.visible.columns}, minmax(0, 1fr))`,
              transform: `translateY(${grid.visible.offsetTop}px)`,
            }}
          >
            {shown.map(({ tile, view }, offset) => {
              const quantity =
                tile.kind === "item" ? lineQuantity(cart, tile.item.id) : productQuantity(cart, tile.group.productId);
              return (
                <ProductTile
                  key={view.key}
                  index={grid.visible.first + offset}
                  view={view}
                  cartQuantity={quantity}
                  allowNegativeStock={allowNegative}
                  currencyName={currencyName}
                  large={large}
                  onChoose={onChoose}
                />
              );
            })}
          </div>
          </div>
        )}
      </div>

      <footer className="flex shrink-0 flex-wrap items-center gap-4 border-t border-slate-200 bg-white px-4 py-1.5 text-xs text-slate-500">
        {KEY_HINTS.map(([key, label]) => (
          <span key={key} className="inline-flex items-center gap-1.5">
            <kbd className="rounded border border-slate-300 bg-slate-50 px-1.5 font-sans font-medium text-slate-700">{key}</kbd>
            {label}
          </span>
        ))}
      </footer>
    </section>
  );
}));

/** The visible window of the catalogue grid, following the box's size and scroll. */
function useGridWindow(count: number, mode: keyof typeof MIN_TILE) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ width: 960, height: 720, scrollTop: 0, tileHeight: 0 });
  const [focusAfterRender, setFocusAfterRender] = useState<number | null>(null);
  const frame = useRef(0);

  useLayoutEffect(() => {
    const node = scrollRef.current;
    if (!node) return;
    const measure = () => {
      const style = getComputedStyle(node);
      const width = node.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const tile = node.querySelector<HTMLElement>("[data-tile]");
      setBox((b) => ({ ...b, width, height: node.clientHeight, scrollTop: node.scrollTop, tileHeight: tile?.offsetHeight ?? b.tileHeight }));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, []);

  const minTile = MIN_TILE[mode];
  const columns = Math.max(1, Math.floor((box.width + GAP) / (minTile + GAP)));
  const estimated = (box.width - GAP * (columns - 1)) / columns + TEXT_BLOCK[mode];
  const rowHeight = (box.tileHeight > 0 ? box.tileHeight : estimated) + GAP;
  const visible = gridWindow({ count, width: box.width, height: box.height, scrollTop: box.scrollTop, minTileWidth: minTile, gap: GAP, rowHeight, overscan: OVERSCAN_ROWS });

  // The first rendered tile tells the real row height (titles take two lines whatever their length).
  useLayoutEffect(() => {
    const tile = scrollRef.current?.querySelector<HTMLElement>("[data-tile]");
    if (tile && tile.offsetHeight > 0 && tile.offsetHeight !== box.tileHeight) {
      setBox((b) => ({ ...b, tileHeight: tile.offsetHeight }));
    }
  });

  useEffect(() => {
    if (focusAfterRender === null) return;
    const tile = scrollRef.current?.querySelector<HTMLElement>(`[data-index="${focusAfterRender}"]`);
    if (!tile) return;
    tile.focus({ preventScroll: true });
    setFocusAfterRender(null);
  });

  const onScroll = () => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const node = scrollRef.current;
      if (node) setBox((b) => (b.scrollTop === node.scrollTop ? b : { ...b, scrollTop: node.scrollTop }));
    });
  };

  const scrollToTop = useCallback(() => {
    const node = scrollRef.current;
    if (node && node.scrollTop !== 0) node.scrollTop = 0;
    setBox((b) => (b.scrollTop === 0 ? b : { ...b, scrollTop: 0 }));
  }, []);

  const focusTile = (index: number) => {
    const node = scrollRef.current;
    if (!node || index < 0) return;
    const row = Math.floor(index / visible.columns);
    const top = scrollTopShowing(row, rowHeight, node.scrollTop, node.clientHeight, GAP);
    if (top !== node.scrollTop) {
      node.scrollTop = top;
      setBox((b) => ({ ...b, scrollTop: top }));
    }
    setFocusAfterRender(index);
  };

  return { scrollRef, onScroll, visible, focusTile, scrollToTop };
}
