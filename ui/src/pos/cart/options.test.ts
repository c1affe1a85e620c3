import { describe, expect, it } from "vitest";
import { addLine } from "./cart";
import {
  configuredLine,
  configuredPrice,
  groupBounds,
  groupLabel,
  isSelectionValid,
  lineTitleParts,
  optionAdjustmentText,
  toggleOption,
} from "./options";
import { catalogItem, menuGroup } from "./test-support";
import { emptyCart } from "./cart";

const NNBSP = "\u202f";

const portion = menuGroup({
  id: "portion",
  name: "Portion",
  required: true,
  options: [
    { id: "quart", name: "Quart", priceAdjustment: 0 },
    { id: "demi", name: "Demi", priceAdjustment: 1500 },
  ],
});
const sides = menuGroup({
  id: "sides",
  name: "Accompagnements",
  maxChoices: 2,
  options: [
    { id: "plantain", name: "Plantain", priceAdjustment: 0 },
    { id: "miondo", name: "Miondo", priceAdjustment: 200 },
    { id: "riz", name: "Riz", priceAdjustment: -100 },
  ],
});
const item = catalogItem({ price: 3000, menus: [portion, sides] });

describe("groupBounds", () => {
  it.each<[string, Parameters<typeof menuGroup>[0], { min: number; max: number }]>([
    ["optional", { id: "g", options: portion.options }, { min: 0, max: 1 }],
    ["required, min 1", { id: "g", required: true, options: portion.options }, { min: 1, max: 1 }],
    ["required with min 0 still needs one", { id: "g", required: true, minChoices: 0, maxChoices: 2, options: sides.options }, { min: 1, max: 2 }],
    ["max 0 allows one", { id: "g", maxChoices: 0, options: sides.options }, { min: 0, max: 1 }],
    ["a minimum above the maximum is held to it", { id: "g", required: true, minChoices: 3, maxChoices: 2, options: sides.options }, { min: 2, max: 2 }],
    ["a minimum above the options there are is held to them", { id: "g", required: true, minChoices: 3, maxChoices: 5, options: portion.options }, { min: 2, max: 5 }],
  ])("%s", (_case, group, bounds) => {
    expect(groupBounds(menuGroup(group))).toEqual(bounds);
  });
});

describe("toggleOption", () => {
  it.each<[string, typeof portion, Record<string, string[]>, string, string[]]>([
    ["max 1 replaces", portion, { portion: ["quart"] }, "demi", ["demi"]],
    ["max 1 keeps the chosen one", portion, { portion: ["quart"] }, "quart", ["quart"]],
    ["adds below the max, in the order chosen", sides, { sides: ["miondo"] }, "plantain", ["miondo", "plantain"]],
    ["removes a chosen one", sides, { sides: ["miondo", "plantain"] }, "miondo", ["plantain"]],
    ["ignores a new choice at the max", sides, { sides: ["miondo", "plantain"] }, "riz", ["miondo", "plantain"]],
    ["ignores an option of another group", sides, { sides: ["miondo"] }, "demi", ["miondo"]],
  ])("%s", (_case, group, selection, optionId, after) => {
    const before = structuredClone(selection);
    expect(toggleOption(selection, group, optionId)[group.id]).toEqual(after);
    expect(selection).toEqual(before);
  });
});

describe("a selection", () => {
  it.each<[string, Record<string, string[]>, boolean]>([
    ["nothing chosen in a required group", {}, false],
    ["required group chosen, optional empty", { portion: ["quart"] }, true],
    ["both groups", { portion: ["demi"], sides: ["miondo", "riz"] }, true],
    ["more than the max (stored)", { portion: ["demi"], sides: ["miondo", "riz", "plantain"] }, false],
    ["an option that is no longer offered does not count", { portion: ["gone"] }, false],
  ])("%s: valid %s", (_case, selection, valid) => {
    expect(isSelectionValid(item.menus, selection)).toBe(valid);
  });

  it("prices the item with every chosen adjustment", () => {
    expect(configuredPrice(item, { portion: ["demi"], sides: ["miondo", "riz"] })).toBe(4600);
  });

  it.each<[string, typeof portion, Record<string, string[]>, string]>([
    ["required, one choice", portion, {}, "Portion*"],
    ["optional, two choices", sides, { sides: ["riz"] }, "Accompagnements 1/2 choix"],
  ])("labels a group: %s", (_case, group, selection, label) => {
    expect(groupLabel(group, selection)).toBe(label);
  });

  it.each<[number, string]>([
    [1500, `+1${NNBSP}500`],
    [-100, "-100"],
    [0, ""],
  ])("shows the adjustment %s as %j", (adjustment, text) => {
    expect(optionAdjustmentText(adjustment)).toBe(text);
  });
});

describe("configuredLine", () => {
  it("builds the composite id, title, price and options in group order then choice order", () => {
    const made = configuredLine(item, { sides: ["riz", "miondo"], portion: ["demi"] });
    expect(made).toMatchObject({
      id: "v1::demi+miondo+riz",
      title: "Poulet DG: Demi; Riz & Miondo",
      price: 4600,
      quantity: 1,
      selectedOptions: [
        { menuId: "portion", menuName: "Portion", optionId: "demi", optionName: "Demi", priceAdjustment: 1500 },
        { menuId: "sides", menuName: "Accompagnements", optionId: "riz", optionName: "Riz", priceAdjustment: -100 },
        { menuId: "sides", menuName: "Accompagnements", optionId: "miondo", optionName: "Miondo", priceAdjustment: 200 },
      ],
    });
  });

  it("skips groups without a choice in the title", () => {
    expect(configuredLine(item, { portion: ["quart"] }).title).toBe("Poulet DG: Quart");
  });

  it("the same options chosen in another order make one line of quantity 2", () => {
    const first = configuredLine(item, { portion: ["quart"], sides: ["plantain", "miondo"] });
    const second = configuredLine(item, { portion: ["quart"], sides: ["miondo", "plantain"] });
    const cart = addLine(addLine(emptyCart("s1"), first, false).cart, second, false).cart;
    expect(cart.items.map((l) => [l.id, l.quantity])).toEqual([["v1::miondo+plantain+quart", 2]]);
  });

  it("different options make different lines", () => {
    const a = configuredLine(item, { portion: ["quart"] });
    const b = configuredLine(item, { portion: ["demi"] });
    const cart = addLine(addLine(emptyCart("s1"), a, false).cart, b, false).cart;
    expect(cart.items.map((l) => l.id)).toEqual(["v1::demi", "v1::quart"]);
  });

  it("with nothing chosen is the plain item's line", () => {
    const plain = catalogItem({ menus: [sides] });
    expect(configuredLine(plain, {})).toMatchObject({ id: "v1", title: "Poulet DG", price: 1000, quantity: 1 });
  });
});

describe("lineTitleParts", () => {
  const menu = catalogItem({
    title: "Menu ndolé",
    menus: [
      menuGroup({ id: "base", options: [{ id: "plantain", name: "Plantain mûr", priceAdjustment: 0 }] }),
      menuGroup({
        id: "extras",
        maxChoices: 3,
        options: [
          { id: "crevettes", name: "Crevettes", priceAdjustment: 500 },
          { id: "piment", name: "Piment", priceAdjustment: 0 },
        ],
      }),
      menuGroup({ id: "boisson", options: [{ id: "folere", name: "Jus de foléré", priceAdjustment: 0 }] }),
    ],
  });

  it.each<[string, ReturnType<typeof configuredLine>, { name: string; options: string | null }]>([
    [
      "a configured line: the item's name, then its options",
      configuredLine(menu, { base: ["plantain"], extras: ["crevettes", "piment"], boisson: ["folere"] }),
      { name: "Menu ndolé", options: "Plantain mûr; Crevettes & Piment; Jus de foléré" },
    ],
    ["a plain line", configuredLine(menu, {}), { name: "Menu ndolé", options: null }],
    // A name holding ": " itself is cut at the options, not at its own colon.
    [
      "a name with a colon",
      configuredLine({ ...menu, title: "Formule : midi" }, { base: ["plantain"] }),
      { name: "Formule : midi", options: "Plantain mûr" },
    ],
    // The menus changed since the line was made: the title is shown whole.
    [
      "a stored title that no longer ends with its options",
      { ...configuredLine(menu, { base: ["plantain"] }), title: "Menu ndolé: Plantain" },
      { name: "Menu ndolé: Plantain", options: null },
    ],
  ])("%s", (_case, made, expected) => {
    expect(lineTitleParts(made)).toEqual(expected);
    // What is shown still reads as the whole title.
    expect(expected.options === null ? expected.name : `${expected.name}: ${expected.options}`).toBe(made.title);
  });
});
