import { describe, expect, it } from "vitest";
import { compareFrench } from "./collation";

describe("compareFrench", () => {
  // Each list is in the order a French reader expects.
  it.each<[string, string[]]>([
    ["accents count after the letters", ["Bâtons de manioc", "Brochettes"]],
    ["a capital accented letter sorts with its letter", ["Câble USB", "Cubes", "Éponges (lot de 3)", "Fanta"]],
    ["case counts after the letters", ["arachides", "Avocat", "Banane", "bissap"]],
    ["an accent only breaks a tie", ["cote", "coté", "côte", "côté"]],
    ["ligatures and cedillas are their letters", ["Cœur de palmier", "Crevettes", "Façon maison", "Farine"]],
    ["numbers by value", ["Glacière 5 L", "Glacière 25 L", "Glacière 100 L"]],
  ])("%s", (_case, ordered) => {
    expect([...ordered].reverse().sort(compareFrench)).toEqual(ordered);
  });

  it("tells different titles apart", () => {
    expect(compareFrench("Savon", "savon")).not.toBe(0);
    expect(compareFrench("Savon noir", "Savon noir")).toBe(0);
  });
});
