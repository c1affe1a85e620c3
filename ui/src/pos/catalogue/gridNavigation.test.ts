import { describe, expect, it } from "vitest";
import { gridColumns, nextTileIndex, type ArrowKey } from "./gridNavigation";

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

describe("gridColumns", () => {
  it.each<[string, number[], number]>([
    ["three per row", [10, 10, 10, 130, 130, 130, 250], 3],
    ["a single row", [10, 10, 10], 3],
    ["a single column", [0, 120, 240], 1],
    ["sub-pixel rounding", [10.2, 10.4, 9.9, 130], 3],
    ["no tile", [], 1],
  ])("%s", (_case, tops, expected) => {
    expect(gridColumns(tops)).toBe(expected);
  });
});
