import { describe, expect, it } from "vitest";
import { gridWindow, nextTileIndex, scrollTopShowing, type ArrowKey } from "./gridNavigation";

describe("nextTileIndex", () => {
  // 10 tiles in rows of 4: 0-3, 4-7, 8-9.
  it.each<[number, ArrowKey, number]>([
    [5, "ArrowRight", 6],
    [5, "ArrowLeft", 4],
    [5, "ArrowUp", 1],
    [5, "ArrowDown", 9],
    [0, "ArrowLeft", 0],
    [9, "ArrowRight", 9],
    [2, "ArrowUp", 0],
    [7, "ArrowDown", 9],
    [-1, "ArrowDown", 0],
    [12, "ArrowLeft", 9],
  ])("from %i, %s goes to %i", (current, key, expected) => {
    expect(nextTileIndex(current, key, 4, 10)).toBe(expected);
  });

  it("moves by one row with a single column and finds nothing in an empty grid", () => {
    expect(nextTileIndex(1, "ArrowDown", 0, 3)).toBe(2);
    expect(nextTileIndex(0, "ArrowRight", 4, 0)).toBe(-1);
  });
});

describe("gridWindow", () => {
  // 1000 px wide, tiles of at least 128 px with 12 px gaps: 7 columns; rows 200 px high.
  const base = { width: 1000, height: 600, scrollTop: 0, minTileWidth: 128, gap: 12, rowHeight: 200, overscan: 1 };

  it.each<[string, Partial<typeof base> & { count: number }, { columns: number; first: number; end: number; offsetTop: number; totalHeight: number }]>([
    ["the first screenful and one row more", { count: 500 }, { columns: 7, first: 0, end: 28, offsetTop: 0, totalHeight: 72 * 200 - 12 }],
    ["rows around the scrolled box", { count: 500, scrollTop: 1000 }, { columns: 7, first: 28, end: 63, offsetTop: 800, totalHeight: 72 * 200 - 12 }],
    ["the last, partial row", { count: 500, scrollTop: 14000 }, { columns: 7, first: 483, end: 500, offsetTop: 13800, totalHeight: 72 * 200 - 12 }],
    ["fewer tiles than a row", { count: 3 }, { columns: 7, first: 0, end: 3, offsetTop: 0, totalHeight: 188 }],
    ["no tile", { count: 0 }, { columns: 7, first: 0, end: 0, offsetTop: 0, totalHeight: 0 }],
    ["a box narrower than a tile keeps one column", { count: 5, width: 50 }, { columns: 1, first: 0, end: 4, offsetTop: 0, totalHeight: 5 * 200 - 12 }],
  ])("%s", (_case, given, expected) => {
    expect(gridWindow({ ...base, ...given })).toEqual(expected);
  });
});

describe("scrollTopShowing", () => {
  it.each<[string, number, number, number]>([
    ["a row above the box scrolls up to it", 2, 1000, 400],
    ["a row below the box scrolls until its bottom shows", 9, 0, 10 * 200 - 12 - 600],
    ["a visible row leaves the box where it is", 3, 500, 500],
  ])("%s", (_case, row, scrollTop, expected) => {
    expect(scrollTopShowing(row, 200, scrollTop, 600, 12)).toBe(expected);
  });
});
