import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { contrastRatio, PAIRS, PALETTE } from "./palette";

const themeCss = readFileSync(new URL("./index.css", import.meta.url), "utf8");

describe("WCAG contrast", () => {
  it.each([
    ["#ffffff", "#000000", 21],
    ["#777777", "#ffffff", 4.48],
    ["#ffffff", "#fd982e", 2.16],
    ["#90a1b9", "#ffffff", 2.63],
    ["#ffffff", "#e47c12", 2.92],
    ["#c76a06", "#fff7ed", 3.6],
    ["#123456", "#123456", 1],
  ])("%s on %s is %d:1, either way round", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
    expect(contrastRatio(b, a)).toBeCloseTo(ratio, 2);
  });

  it("refuses what is not a #rrggbb colour", () => {
    expect(() => contrastRatio("orange", "#ffffff")).toThrow(/orange/);
  });
});

describe("the palette", () => {
  it.each(PAIRS.map((p) => [`${p.fg} on ${p.bg} (${p.use})`, p] as const))("%s reaches its minimum", (_, pair) => {
    const ratio = contrastRatio(PALETTE[pair.fg], PALETTE[pair.bg]);
    expect(ratio, `${pair.fg} on ${pair.bg}: ${ratio.toFixed(2)}:1`).toBeGreaterThanOrEqual(pair.min);
  });

  it("is what the theme gives Tailwind, colour for colour", () => {
    const theme = new Map([...themeCss.matchAll(/--color-([a-z]+-\d+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim().toLowerCase()]));
    const differing = Object.entries(PALETTE)
      .filter(([name]) => name !== "white")
      .filter(([name, hex]) => theme.get(name) !== hex)
      .map(([name, hex]) => `${name}: palette ${hex}, theme ${theme.get(name) ?? "missing"}`);
    expect(differing).toEqual([]);
  });
});
