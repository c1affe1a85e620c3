import { describe, expect, it } from "vitest";
import { canonicalJson } from "./canonicalJson";

describe("canonicalJson", () => {
  it.each<[string, unknown, string]>([
    ["keys sorted by code unit, whatever the order given", { b: 1, a: 2, B: 3, _: 4 }, '{"B":3,"_":4,"a":2,"b":1}'],
    ["nested objects and arrays sorted at every depth, arrays kept in order", { z: [{ y: 1, x: [3, 1] }], a: { d: null, c: true } }, '{"a":{"c":true,"d":null},"z":[{"x":[3,1],"y":1}]}'],
    ["no spaces anywhere", { "a b": " c " }, '{"a b":" c "}'],
    ["non-ASCII text as it is, quotes and controls escaped", { nom: "Crème «brûlée» \"x\"\n\u0001" }, '{"nom":"Crème «brûlée» \\"x\\"\\n\\u0001"}'],
    ["keys outside the basic plane sorted by code unit", { "\u{1F600}": 1, "\uFFFF": 2 }, '{"\u{1F600}":1,"\uFFFF":2}'],
    ["-0 written as 0", { a: -0, b: [-0] }, '{"a":0,"b":[0]}'],
    ["numbers as JSON writes them", [1.5, 1e21, 0.1 + 0.2, -3], "[1.5,1e+21,0.30000000000000004,-3]"],
    ["an undefined property left out, as JSON does", { a: undefined, b: 1 }, '{"b":1}'],
    ["scalars", "x", '"x"'],
    ["empty containers", { a: {}, b: [] }, '{"a":{},"b":[]}'],
  ])("%s", (_case, value, text) => {
    expect(canonicalJson(value)).toBe(text);
  });

  it("parses back to the same value", () => {
    const value = { lines: [{ title: "Huile d'arachide 1 L", quantity: 2, unit_price: 1800 }], total: 3600, note: null };
    expect(JSON.parse(canonicalJson(value))).toEqual(value);
  });

  it.each<[string, unknown]>([
    ["NaN", { total: Number.NaN }],
    ["Infinity", [Number.POSITIVE_INFINITY]],
    ["undefined in an array", [1, undefined]],
    ["a function", { f: () => 1 }],
    ["a bigint", { n: 1n }],
    ["a symbol", [Symbol("s")]],
    ["undefined alone", undefined],
  ])("refuses %s rather than drop it", (_case, value) => {
    expect(() => canonicalJson(value)).toThrow(/canonical JSON/);
  });
});
