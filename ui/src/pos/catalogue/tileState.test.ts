import { describe, expect, it } from "vitest";
import { tileInitials, tileState, type TileState } from "./tileState";

describe("tileState", () => {
  it.each<[string, boolean, number | null, number, boolean, TileState]>([
    ["stock 3, 3 in cart", true, 3, 3, false, { outOfStock: true, disabled: true, lowStock: null, inCart: 3 }],
    ["stock 3, 3 in cart, negative stock allowed", true, 3, 3, true, { outOfStock: true, disabled: false, lowStock: null, inCart: 3 }],
    ["stock 3, 2 in cart", true, 3, 2, false, { outOfStock: false, disabled: false, lowStock: 3, inCart: 2 }],
    ["stock 5, empty cart", true, 5, 0, false, { outOfStock: false, disabled: false, lowStock: 5, inCart: 0 }],
    ["stock 6, empty cart", true, 6, 0, false, { outOfStock: false, disabled: false, lowStock: null, inCart: 0 }],
    ["untracked quantity", true, null, 0, false, { outOfStock: true, disabled: true, lowStock: null, inCart: 0 }],
    ["negative stock", true, -2, 0, false, { outOfStock: true, disabled: true, lowStock: null, inCart: 0 }],
    ["stock not followed", false, 0, 4, false, { outOfStock: false, disabled: false, lowStock: null, inCart: 4 }],
    ["negative cart quantity", false, null, -1, false, { outOfStock: false, disabled: false, lowStock: null, inCart: 0 }],
  ])("%s", (_case, followStock, stockQuantity, inCart, allowNegative, expected) => {
    expect(tileState({ followStock, stockQuantity }, inCart, allowNegative)).toEqual(expected);
  });
});

describe("tileInitials", () => {
  it.each([
    ["T-shirt rouge coton", "TR"],
    ["  pain   de mie ", "PD"],
    ["café", "C"],
    ["élan vital", "ÉV"],
    // Letters only: a bracket, a digit or a quote never stands for a word.
    ["Éponges (lot de 3)", "ÉL"],
    ["Glacière 25 L", "GL"],
    ["Piles AA (x4)", "PA"],
    ["« Spécial » riz", "SR"],
    ["33 Export", "E"],
    ["L'huile de palme", "LD"],
    // An accent typed as its own mark stays on its letter.
    ["E\u0301ponge", "É"],
    ["100 %", "PR"],
    ["", "PR"],
    ["   ", "PR"],
  ])("%j → %s", (title, expected) => {
    expect(tileInitials(title)).toBe(expected);
  });
});
