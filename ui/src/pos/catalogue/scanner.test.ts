// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { isScannerIgnoredTarget, WedgeScanner } from "./scanner";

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
