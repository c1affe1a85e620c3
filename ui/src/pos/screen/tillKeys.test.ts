import { describe, expect, it } from "vitest";
import { quantityPrefix, searchEnterCode, searchInput, tillKeyAction, typedOnScreen, type FocusPlace, type TillAction, type TillKeyContext } from "./tillKeys";

const at = (place: FocusPlace, extra: Partial<TillKeyContext> = {}): TillKeyContext => ({
  place,
  checkoutReady: true,
  blocked: false,
  handled: false,
  ...extra,
});

describe("tillKeyAction", () => {
  it.each<[string, string, TillKeyContext, TillAction | null]>([
    // Enter opens checkout from the screen and from a tile, never adds the tile again.
    ["Enter on the screen", "Enter", at("screen"), "checkout"],
    ["Enter on the screen, empty cart", "Enter", at("screen", { checkoutReady: false }), null],
    ["Enter on a tile", "Enter", at("tile"), "checkout"],
    ["Enter on a tile, empty cart", "Enter", at("tile", { checkoutReady: false }), "swallow"],
    ["Enter in the search field", "Enter", at("search"), null],
    ["Enter in another field", "Enter", at("field"), null],
    ["Enter on a button", "Enter", at("control"), null],
    ["Enter inside a dialog", "Enter", at("dialog"), null],
    ["Enter the scanner consumed", "Enter", at("screen", { handled: true }), null],
    ["Enter with the payment dialog open", "Enter", at("screen", { blocked: true }), null],
    // F12 opens checkout from anywhere outside dialogs.
    ...(["screen", "tile", "search", "field", "control"] as const).map(
      (place): [string, string, TillKeyContext, TillAction | null] => [`F12 from ${place}`, "F12", at(place), "checkout"],
    ),
    ["F12, empty cart", "F12", at("search", { checkoutReady: false }), "swallow"],
    ["F12 inside a dialog", "F12", at("dialog"), null],
    ["F12 with the payment dialog open", "F12", at("screen", { blocked: true }), null],
    // Escape brings the focus back to the screen, where the scanner listens.
    ["Escape on a tile", "Escape", at("tile"), "home"],
    ["Escape in the search field", "Escape", at("search"), "home"],
    ["Escape on a button", "Escape", at("control"), "home"],
    ["Escape on the screen", "Escape", at("screen"), null],
    ["Escape in another field", "Escape", at("field"), null],
    ["Escape a dialog or the shop list took", "Escape", at("tile", { handled: true }), null],
    ["Escape inside a dialog", "Escape", at("dialog"), null],
    ["F1 from a tile", "F1", at("tile"), "focusSearch"],
    ["F1 inside a dialog", "F1", at("dialog"), null],
    ["F2 on the screen", "F2", at("screen"), "toggleView"],
    ["F11 inside a dialog", "F11", at("dialog"), "fullscreen"],
    ["a letter", "r", at("screen"), null],
  ])("%s", (_case, key, context, expected) => {
    expect(tillKeyAction(key, context)).toBe(expected);
  });
});

describe("text for the search field", () => {
  it.each<[string, number | null]>([
    ["24*", 24],
    ["3 *", 3],
    [" 12× ", 12],
    ["1*", 1],
    ["9999*", 9999],
    ["0*", null],
    ["12345*", null],
    ["24", null],
    ["*", null],
    ["24*2000041000012", null],
    ["savon*", null],
  ])("quantity prefix %j → %j", (text, expected) => {
    expect(quantityPrefix(text)).toBe(expected);
  });

  it("takes a quantity prefix for the next item and searches anything else", () => {
    expect(searchInput("24*")).toEqual({ kind: "quantity", quantity: 24 });
    expect(searchInput("riz")).toEqual({ kind: "search", text: "riz" });
    expect(searchInput("")).toEqual({ kind: "search", text: "" });
  });

  it.each<[string, string | null]>([
    ["riz", "riz"],
    ["  riz", "riz"],
    [" ", null],
    ["", null],
  ])("characters typed on the screen %j → %j", (text, expected) => {
    expect(typedOnScreen(text)).toBe(expected);
  });

  it.each<[string, string | null]>([
    [" 2000041000012 ", "2000041000012"],
    ["savon", "savon"],
    ["   ", null],
  ])("Enter in the search field tries %j as %j", (text, expected) => {
    expect(searchEnterCode(text)).toBe(expected);
  });
});
