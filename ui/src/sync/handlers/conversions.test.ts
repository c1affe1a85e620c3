// Odd values from the network: each conversion answers something storable and never throws.
import { describe, expect, it } from "vitest";
import {
  firstText,
  toAmount,
  toBlankText,
  toFlag,
  toId,
  toIdList,
  toJsonArray,
  toJsonObject,
  toNumber,
  toOwner,
  toText,
} from "./conversions";

const MISSING = undefined;

describe("value conversions", () => {
  it.each<[string, (v: unknown) => unknown, unknown, unknown]>([
    ["id of a number", toId, 42, "42"],
    ["owner missing", toOwner, MISSING, ""],
    ["owner null", toOwner, null, ""],
    ["owner number", toOwner, 7, "7"],
    ["text missing", toText, MISSING, null],
    ["text empty stays", toText, "", ""],
    ["text of a number", toText, 1.5, "1.5"],
    ["text of a boolean", toText, false, "false"],
    ["text of an object is its JSON", toText, { a: 1 }, '{"a":1}'],
    ["blank-text empty", toBlankText, "", null],
    ["blank-text value", toBlankText, "x", "x"],
    ["number numeric text", toNumber, "1700000000000", 1700000000000],
    ["number padded numeric text", toNumber, " 12.5 ", 12.5],
    ["number non-numeric text", toNumber, "abc", null],
    ["number whitespace", toNumber, "   ", null],
    ["number empty", toNumber, "", null],
    ["number zero stays", toNumber, 0, 0],
    ["number of an object", toNumber, { n: 1 }, null],
    ["number of a list", toNumber, [3], null],
    ["amount missing", toAmount, MISSING, 0],
    ["amount non-numeric", toAmount, "abc", 0],
    ["amount numeric text", toAmount, "19.90", 19.9],
    ["amount negative", toAmount, -3, -3],
    ["flag missing", toFlag, MISSING, 0],
    ["flag true", toFlag, true, 1],
    ["flag zero", toFlag, 0, 0],
    ["json-object of an object", toJsonObject, { order: { tips: true } }, '{"order":{"tips":true}}'],
    ["json-object of [] (an empty map as the server may send it)", toJsonObject, [], "[]"],
    ["json-object of null", toJsonObject, null, null],
    ["json-object of text", toJsonObject, "{}", null],
    ["json-array of an array", toJsonArray, ["pos.sell"], '["pos.sell"]'],
    ["json-array of an object", toJsonArray, { 0: "pos.sell" }, null],
    ["json-array of text", toJsonArray, "pos.sell", null],
    ["id-list drops empty and null elements", toIdList, ["a", "", null, 3, "  "], ["a", "3"]],
    ["id-list of a non-list", toIdList, "a,b", []],
  ])("%s", (_case, convert, input, expected) => {
    expect(convert(input)).toEqual(expected);
  });

  it("takes the first present, non-blank text", () => {
    expect(firstText(undefined, null, "", "  ", 0, "x")).toBe("0");
    expect(firstText(undefined, "")).toBeNull();
  });
});
