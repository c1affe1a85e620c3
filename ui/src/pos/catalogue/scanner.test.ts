// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { FieldScanWatch, isScannerIgnoredTarget, WedgeScanner } from "./scanner";

/** Types each key at the given gaps (ms) and collects the results. */
function type(scanner: WedgeScanner, keys: string[], gap: number, options: { ctrlKey?: boolean } = {}) {
  let now = 1_000;
  return keys.map((key) => {
    now += gap;
    return scanner.handleKey({ key, ctrlKey: options.ctrlKey ?? false, metaKey: false }, now);
  });
}

const chars = (text: string) => [...text];

describe("WedgeScanner", () => {
  it("delivers a code typed fast and consumes its Enter", () => {
    const results = type(new WedgeScanner(), [...chars("1234"), "Enter"], 20);
    expect(results.at(-1)).toEqual({ code: "1234", consume: true });
    expect(results.slice(0, -1).every((r) => r.code === null && !r.consume)).toBe(true);
  });

  it("lets a short entry's Enter pass", () => {
    expect(type(new WedgeScanner(), [...chars("123"), "Enter"], 20).at(-1)).toEqual({ code: null, consume: false });
  });

  it("delivers nothing for keys typed by hand", () => {
    expect(type(new WedgeScanner(), [...chars("12345"), "Enter"], 120).at(-1)).toEqual({ code: null, consume: false });
  });

  it("starts over after a pause", () => {
    const scanner = new WedgeScanner();
    expect(scanner.handleKey({ key: "9", ctrlKey: false, metaKey: false }, 0)).toEqual({ code: null, consume: false });
    // 100 ms later: the 9 is dropped, the next five keys make the code.
    const keys = [...chars("56789"), "Enter"].map((key, i) => scanner.handleKey({ key, ctrlKey: false, metaKey: false }, 100 + i * 10));
    expect(keys.at(-1)).toEqual({ code: "56789", consume: true });
  });

  it("keeps exactly 80 ms apart in the same code", () => {
    expect(type(new WedgeScanner(), [...chars("ABCD"), "Enter"], 80).at(-1)).toEqual({ code: "ABCD", consume: true });
  });

  it("ignores named keys and Ctrl or Command combinations", () => {
    const scanner = new WedgeScanner();
    let now = 0;
    const press = (key: string, ctrlKey = false, metaKey = false) => scanner.handleKey({ key, ctrlKey, metaKey }, (now += 10));
    for (const key of chars("12")) press(key);
    press("Shift");
    press("c", true);
    press("v", false, true);
    press("3");
    expect(press("Enter")).toEqual({ code: null, consume: false });
  });

  it("trims the code and empties the buffer after Enter", () => {
    const scanner = new WedgeScanner();
    const results = type(scanner, [...chars(" 4711 "), "Enter", ...chars("12"), "Enter"], 10);
    expect(results[6]).toEqual({ code: "4711", consume: true });
    expect(results.at(-1)).toEqual({ code: null, consume: false });
  });
});

describe("isScannerIgnoredTarget", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  const mount = (html: string) => {
    document.body.innerHTML = html;
    return document.getElementById("t");
  };

  it.each<[string, string, boolean]>([
    ["an input", '<input id="t">', true],
    ["a text area", '<textarea id="t"></textarea>', true],
    ["a select", '<select id="t"></select>', true],
    ["an editable element", '<div id="t" contenteditable="true"></div>', true],
    ["inside an editable element", '<div contenteditable><span id="t"></span></div>', true],
    ["a non-editable part of an editable element", '<div contenteditable><span id="t" contenteditable="false"></span></div>', false],
    ["a button inside a role=dialog", '<div role="dialog"><button id="t"></button></div>', true],
    ["a button inside a dialog element", '<dialog open><button id="t"></button></dialog>', true],
    ["a tile button", '<div><button id="t"></button></div>', false],
    ["the body", '<body id="t"></body>', false],
  ])("%s: %s", (_case, html, expected) => {
    expect(isScannerIgnoredTarget(mount(html) ?? document.body)).toBe(expected);
  });

  it("does not ignore the window, the document or no target", () => {
    expect(isScannerIgnoredTarget(window)).toBe(false);
    expect(isScannerIgnoredTarget(document)).toBe(false);
    expect(isScannerIgnoredTarget(null)).toBe(false);
  });
});

describe("WedgeScanner.release", () => {
  const key = (k: string) => ({ key: k, ctrlKey: false, metaKey: false });

  it.each<[string, number[], number, string, string]>([
    // keys typed at these times, release asked at, released, released a second later
    ["one key, asked after the gap", [0], 81, "r", ""],
    ["one key, asked within the gap", [0], 80, "", "r"],
    ["keys of a person typing fast, then a pause", [0, 50, 100], 200, "riz", ""],
    ["no key", [], 1000, "", ""],
  ])("%s", (_case, times, asked, expected, later) => {
    const scanner = new WedgeScanner();
    times.forEach((t, i) => scanner.handleKey(key("riz"[i]!), t));
    expect(scanner.release(asked)).toBe(expected);
    expect(scanner.release(asked + 1000)).toBe(later);
  });

  it("never releases a scan's characters: its Enter takes them", () => {
    const scanner = new WedgeScanner();
    [..."20000410"].forEach((c, i) => scanner.handleKey(key(c), i * 5));
    expect(scanner.release(30)).toBe("");
    expect(scanner.handleKey(key("Enter"), 45)).toEqual({ code: "20000410", consume: true });
    expect(scanner.release(1000)).toBe("");
  });
});

describe("FieldScanWatch", () => {
  /** Types `keys` into a field holding `value`, `gap` ms apart, as the field would change. */
  function typeInto(value: string, keys: string[], gap: number, watch = new FieldScanWatch(), start = 10_000) {
    let text = value;
    let now = start;
    let last = null;
    for (const k of keys) {
      now += gap;
      last = watch.handleKey({ key: k, ctrlKey: false, metaKey: false }, text, now);
      if (k.length === 1) text += k;
      else if (k === "Backspace") text = text.slice(0, -1);
    }
    return last;
  }

  it.each<[string, string, string[], number, { code: string; before: string } | null]>([
    ["a scan into the field holding a search", "savon", [..."2000010000012", "Enter"], 5, { code: "2000010000012", before: "savon" }],
    ["a scan into the empty field", "", [..."2000010000012", "Enter"], 5, { code: "2000010000012", before: "" }],
    ["a code typed by hand", "", [..."2000010000012", "Enter"], 150, null],
    ["a short burst", "savon", [..."123", "Enter"], 5, null],
    ["a burst with Shift", "", ["Shift", "A", ..."B12", "Enter"], 5, { code: "AB12", before: "" }],
    ["a burst broken by Backspace", "", [..."12", "Backspace", ..."345", "Enter"], 5, null],
  ])("%s", (_case, value, keys, gap, expected) => {
    expect(typeInto(value, keys, gap)).toEqual(expected);
  });

  it("takes the text before the burst, not the hand-typed start of the search", () => {
    const watch = new FieldScanWatch();
    typeInto("", [..."sav"], 150, watch, 0);
    // 300 ms later, the scanner.
    expect(typeInto("sav", [..."2000010000012", "Enter"], 5, watch, 1_000)).toEqual({ code: "2000010000012", before: "sav" });
  });
});
