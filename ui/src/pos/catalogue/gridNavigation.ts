// Arrow-key moves between the tiles of the catalogue grid.

export type ArrowKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown";

export function isArrowKey(key: string): key is ArrowKey {
  return key === "ArrowLeft" || key === "ArrowRight" || key === "ArrowUp" || key === "ArrowDown";
}

/**
 * The tile to focus after an arrow key: one step sideways, or a row up or down, kept within the
 * grid. With no tile focused (current -1), any arrow enters at the first tile. -1 for an empty grid.
 */
export function nextTileIndex(current: number, key: ArrowKey, columns: number, count: number): number {
  if (count <= 0) return -1;
  const row = Math.max(1, Math.floor(columns));
  if (current < 0 || current >= count) return current < 0 ? 0 : count - 1;
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -row, ArrowDown: row }[key];
  return Math.min(count - 1, Math.max(0, current + step));
}

export interface GridViewport {
  count: number;
  /** Inner width of the grid and height of its scrolling box, in pixels. */
  width: number;
  height: number;
  scrollTop: number;
  minTileWidth: number;
  gap: number;
  /** A row's height including the gap below it. */
  rowHeight: number;
  /** Rows rendered beyond each edge of the box. */
  overscan: number;
}

export interface GridWindow {
  columns: number;
  /** The tiles to render: [first, end). */
  first: number;
  end: number;
  /** Where the first rendered row sits, and the height of the whole grid. */
  offsetTop: number;
  totalHeight: number;
}

/**
 * The rows of a grid that can be seen, so only those tiles are rendered: columns as many tiles
 * of at least `minTileWidth` as fit, rows kept whole.
 */
export function gridWindow(v: GridViewport): GridWindow {
  const columns = Math.max(1, Math.floor((v.width + v.gap) / (v.minTileWidth + v.gap)));
  const rows = Math.ceil(v.count / columns);
  const rowHeight = Math.max(1, v.rowHeight);
  const firstRow = Math.min(rows, Math.max(0, Math.floor(v.scrollTop / rowHeight) - v.overscan));
  const endRow = Math.min(rows, Math.ceil((v.scrollTop + v.height) / rowHeight) + v.overscan);
  return {
    columns,
    first: firstRow * columns,
    end: Math.min(v.count, Math.max(firstRow, endRow) * columns),
    offsetTop: firstRow * rowHeight,
    totalHeight: Math.max(0, rows * rowHeight - v.gap),
  };
}

/** The scroll position that brings a row into the box, or the current one when it is in. */
export function scrollTopShowing(row: number, rowHeight: number, scrollTop: number, height: number, gap: number): number {
  const top = row * rowHeight;
  const bottom = top + rowHeight - gap;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return Math.max(0, bottom - height);
  return scrollTop;
}
