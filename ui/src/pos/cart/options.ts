// The option dialog of configurable products: choices per group, their validity, price and the
// cart line they make. A selection maps a group id to the option ids chosen, in the order chosen.
import { formatAmount } from "../../lib/format";
import type { CatalogItem, MenuGroup } from "../catalogue/types";
import { LINE_ID_SEPARATOR } from "./cart";
import type { CartItem, SelectedOption } from "./types";

export type OptionSelection = Record<string, string[]>;

function whole(value: number, fallback: number): number {
  return Number.isFinite(value) ? Math.floor(value) : fallback;
}

/**
 * How many choices a group takes. The minimum never exceeds the maximum or the options there
 * are, or a badly configured group would keep the dialog from ever confirming.
 */
export function groupBounds(group: MenuGroup): { min: number; max: number } {
  const max = Math.max(1, whole(group.maxChoices, 1));
  const wanted = group.required ? Math.max(1, whole(group.minChoices, 1)) : 0;
  return { min: Math.min(wanted, max, group.options.length), max };
}

/** The group's chosen option ids that are still among its options, in the order chosen. */
function chosenIn(group: MenuGroup, selection: OptionSelection): string[] {
  const chosen = selection[group.id] ?? [];
  return chosen.filter((id) => group.options.some((o) => o.id === id));
}

export function toggleOption(selection: OptionSelection, group: MenuGroup, optionId: string): OptionSelection {
  if (!group.options.some((o) => o.id === optionId)) return selection;
  const { max } = groupBounds(group);
  const chosen = chosenIn(group, selection);
  let next: string[];
  if (max === 1) next = [optionId];
  else if (chosen.includes(optionId)) next = chosen.filter((id) => id !== optionId);
  else if (chosen.length >= max) return selection;
  else next = [...chosen, optionId];
  return { ...selection, [group.id]: next };
}

export function isSelectionValid(menus: readonly MenuGroup[], selection: OptionSelection): boolean {
  return menus.every((group) => {
    const { min, max } = groupBounds(group);
    const count = chosenIn(group, selection).length;
    return count >= min && count <= max;
  });
}

/** The chosen options group by group in the product's order, within a group in the order chosen. */
export function selectedOptions(menus: readonly MenuGroup[], selection: OptionSelection): SelectedOption[] {
  return menus.flatMap((group) =>
    chosenIn(group, selection).map((id) => {
      const option = group.options.find((o) => o.id === id)!;
      return {
        menuId: group.id,
        menuName: group.name,
        optionId: option.id,
        optionName: option.name,
        priceAdjustment: option.priceAdjustment,
      };
    }),
  );
}

export function configuredPrice(item: CatalogItem, selection: OptionSelection): number {
  return selectedOptions(item.menus, selection).reduce((sum, o) => sum + o.priceAdjustment, item.price);
}

/** "Sauces* 1/2 choix": the name, "*" when required, and the count when several choices are allowed. */
export function groupLabel(group: MenuGroup, selection: OptionSelection): string {
  const { max } = groupBounds(group);
  const mark = group.required ? "*" : "";
  const count = max > 1 ? ` ${chosenIn(group, selection).length}/${max} choix` : "";
  return `${group.name}${mark}${count}`;
}

/** "+500" for a surcharge, "-200" for a rebate, "" when the option costs nothing more. */
export function optionAdjustmentText(adjustment: number): string {
  if (adjustment === 0 || !Number.isFinite(adjustment)) return "";
  return adjustment > 0 ? `+${formatAmount(adjustment)}` : formatAmount(adjustment);
}

/**
 * The cart line of a configuration. Its id sorts the option ids, so the same options chosen in
 * another order land on the same line. With nothing chosen it is the plain item's line.
 */
export function configuredLine(item: CatalogItem, selection: OptionSelection): CartItem {
  const options = selectedOptions(item.menus, selection);
  if (options.length === 0) return { ...item, quantity: 1, selectedOptions: [] };
  const ids = options.map((o) => o.optionId).sort();
  return {
    ...item,
    id: `${item.id}${LINE_ID_SEPARATOR}${ids.join("+")}`,
    title: `${item.title}: ${optionsSummary(item.menus, options)}`,
    price: options.reduce((sum, o) => sum + o.priceAdjustment, item.price),
    quantity: 1,
    selectedOptions: options,
  };
}

/** The chosen options as a line's title ends with them: names joined by " & ", groups by "; ". */
function optionsSummary(menus: readonly MenuGroup[], options: readonly SelectedOption[]): string {
  return menus
    .map((group) => options.filter((o) => o.menuId === group.id).map((o) => o.optionName))
    .filter((names) => names.length > 0)
    .map((names) => names.join(" & "))
    .join("; ");
}

/**
 * A line's title as the cart shows it: the item's name, and the options chosen on a line of their
 * own (null for a plain line, or a stored line whose title does not end with its options).
 */
export function lineTitleParts(line: Pick<CartItem, "title" | "menus" | "selectedOptions">): { name: string; options: string | null } {
  const options = line.selectedOptions ?? [];
  if (options.length === 0) return { name: line.title, options: null };
  const summary = optionsSummary(line.menus, options);
  const suffix = `: ${summary}`;
  if (summary === "" || !line.title.endsWith(suffix) || line.title.length === suffix.length) return { name: line.title, options: null };
  return { name: line.title.slice(0, -suffix.length), options: summary };
}
