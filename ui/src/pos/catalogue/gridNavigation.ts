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

/**
 * The number of columns of a wrapping grid from its tiles' top offsets, in order: the tiles that
 * share the first tile's top make the first row.
 */
export function gridColumns(tileTops: readonly number[]): number {
  const first = tileTops[0];
  if (first === undefined) return 1;
  // Sub-pixel layout: half a pixel of rounding is still the same row.
  const row = tileTops.findIndex((top) => Math.abs(top - first) > 0.5);
  return row === -1 ? tileTops.length : row;
}
