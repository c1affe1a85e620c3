// @vitest-environment jsdom
import { cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useWedgeScanner } from "./useWedgeScanner";

// Key timing comes from performance.now(); fake timers make the gaps exact.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["performance"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

/** A key press stamped as typed at `typedAt`, as the webview stamps its events. */
function keyEvent(key: string, typedAt: number): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  Object.defineProperty(event, "timeStamp", { value: typedAt });
  return event;
}

/** Sends the keys from `target` with `gap` ms between them; returns the Enter event. */
function typeKeys(keys: string[], gap = 10, target: EventTarget = document.body): KeyboardEvent {
  let last!: KeyboardEvent;
  for (const key of keys) {
    vi.advanceTimersByTime(gap);
    last = keyEvent(key, performance.now());
    target.dispatchEvent(last);
  }
  return last;
}

describe("useWedgeScanner", () => {
  it("delivers a scanned code and keeps its Enter from the screen", () => {
    const onCode = vi.fn();
    const screenSaw = vi.fn();
    window.addEventListener("keydown", screenSaw);
    renderHook(() => useWedgeScanner(onCode, true));

    const enter = typeKeys(["1", "2", "3", "4", "Enter"]);

    expect(onCode).toHaveBeenCalledExactlyOnceWith("1234");
    expect(enter.defaultPrevented).toBe(true);
    expect(screenSaw.mock.calls.map(([e]) => (e as KeyboardEvent).key)).toEqual(["1", "2", "3", "4"]);
    window.removeEventListener("keydown", screenSaw);
  });

  it("keeps a code whose keys waited behind a long render", () => {
    const onCode = vi.fn();
    renderHook(() => useWedgeScanner(onCode, true));
    const typedAt = performance.now();
    ["1", "2", "3", "4", "Enter"].forEach((key, i) => {
      // Handled 200 ms apart, typed 5 ms apart.
      vi.advanceTimersByTime(200);
      window.dispatchEvent(keyEvent(key, typedAt + 5 * i));
    });
    expect(onCode).toHaveBeenCalledExactlyOnceWith("1234");
  });

  it("lets a short entry's Enter reach the screen", () => {
    const onCode = vi.fn();
    renderHook(() => useWedgeScanner(onCode, true));
    const enter = typeKeys(["1", "2", "3", "Enter"]);
    expect(onCode).not.toHaveBeenCalled();
    expect(enter.defaultPrevented).toBe(false);
  });

  it("leaves a code typed in a field alone", () => {
    document.body.innerHTML = '<input id="search">';
    const onCode = vi.fn();
    renderHook(() => useWedgeScanner(onCode, true));
    const enter = typeKeys(["1", "2", "3", "4", "Enter"], 10, document.getElementById("search")!);
    expect(onCode).not.toHaveBeenCalled();
    expect(enter.defaultPrevented).toBe(false);
  });

  it("listens only while enabled, with the latest callback", () => {
    const first = vi.fn();
    const latest = vi.fn();
    const { rerender, unmount } = renderHook(({ cb, on }) => useWedgeScanner(cb, on), {
      initialProps: { cb: first, on: false },
    });
    typeKeys(["5", "6", "7", "8", "Enter"]);
    expect(first).not.toHaveBeenCalled();

    rerender({ cb: latest, on: true });
    typeKeys(["5", "6", "7", "8", "Enter"]);
    expect(latest).toHaveBeenCalledExactlyOnceWith("5678");
    expect(first).not.toHaveBeenCalled();

    unmount();
    typeKeys(["5", "6", "7", "8", "Enter"]);
    expect(latest).toHaveBeenCalledTimes(1);
  });

  describe("characters a person types outside fields", () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ["performance", "setTimeout", "clearTimeout"] });
    });

    it.each<[string, string[], number, string[], string[]]>([
      // keys, gap (ms), codes delivered, texts handed over
      ["typed at a person's pace", [..."riz"], 150, [], ["r", "i", "z"]],
      ["typed fast, then a pause", [..."riz"], 40, [], ["riz"]],
      ["a scanner's burst", [..."2000041000012", "Enter"], 5, ["2000041000012"], []],
      ["spaces alone (a tile pressed)", [" ", " "], 150, [], []],
    ])("%s", (_case, keys, gap, codes, texts) => {
      document.body.innerHTML = '<button id="tile" data-tile>Riz</button>';
      const tile = document.getElementById("tile")!;
      tile.focus();
      const onCode = vi.fn();
      const typed: string[] = [];
      renderHook(() => useWedgeScanner(onCode, true, (text) => typed.push(text)));
      typeKeys(keys, gap, tile);
      vi.advanceTimersByTime(200);
      expect(onCode.mock.calls.map(([c]) => c)).toEqual(codes);
      expect(typed).toEqual(texts);
    });

    it("hands over with the next key when that comes after the gap but before the timer", () => {
      const typed: string[] = [];
      renderHook(() => useWedgeScanner(vi.fn(), true, (text) => typed.push(text)));
      // Both keys handled at once (a long render), typed 120 ms apart.
      const first = keyEvent("r", 1_000);
      const second = keyEvent("i", 1_120);
      window.dispatchEvent(first);
      window.dispatchEvent(second);
      expect(typed).toEqual(["ri"]);
      // The second key is carried over, so it does not also type itself into the field.
      expect(second.defaultPrevented).toBe(true);
    });

    it("hands nothing over once the focus went into a field", () => {
      document.body.innerHTML = '<input id="field">';
      const typed: string[] = [];
      renderHook(() => useWedgeScanner(vi.fn(), true, (text) => typed.push(text)));
      typeKeys(["r"], 10, document.body);
      document.getElementById("field")!.focus();
      vi.advanceTimersByTime(200);
      expect(typed).toEqual([]);
    });
  });
});
