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
      renderHook(() => useWedgeScanner(onCode, true, (text) => void typed.push(text)));
      typeKeys(keys, gap, tile);
      vi.advanceTimersByTime(200);
      expect(onCode.mock.calls.map(([c]) => c)).toEqual(codes);
      expect(typed).toEqual(texts);
    });

    it("hands over with the next key when that comes after the gap but before the timer", () => {
      const typed: string[] = [];
      renderHook(() => useWedgeScanner(vi.fn(), true, (text) => void typed.push(text)));
      // Both keys handled at once (a long render), typed 120 ms apart.
      const first = keyEvent("r", 1_000);
      const second = keyEvent("i", 1_120);
      window.dispatchEvent(first);
      window.dispatchEvent(second);
      expect(typed).toEqual(["ri"]);
      // The second key is carried over, so it does not also type itself into the field.
      expect(second.defaultPrevented).toBe(true);
    });

    it("takes back what a late timer handed over when the next keys were pressed within the gap", () => {
      document.body.innerHTML = '<input id="search">';
      const search = document.getElementById("search") as HTMLInputElement;
      const onCode = vi.fn();
      const moves: string[] = [];
      const takeBack = vi.fn(() => {
        search.value = "savon";
        search.blur();
      });
      renderHook(() =>
        useWedgeScanner(onCode, true, (text) => {
          moves.push(text);
          search.value = text;
          search.focus();
          return takeBack;
        }),
      );
      vi.advanceTimersByTime(1_000);
      // The first key is handled; the page then stays busy past the timer, with the rest of the
      // scan, typed 5 ms apart, waiting behind it.
      window.dispatchEvent(keyEvent("2", 1_000));
      vi.advanceTimersByTime(300);
      expect(moves).toEqual(["2"]);
      const rest = [..."000041000012", "Enter"].map((key, i) => keyEvent(key, 1_005 + 5 * i));
      for (const event of rest) (document.activeElement ?? document.body).dispatchEvent(event);
      expect(takeBack).toHaveBeenCalledTimes(1);
      expect(onCode.mock.calls).toEqual([["2000041000012"]]);
      // The key that landed in the field was the scanner's: it typed nothing there.
      expect(rest[0]?.defaultPrevented).toBe(true);
      expect(search.value).toBe("savon");
      expect(moves).toEqual(["2"]);
    });

    it("leaves handed-over text alone when the next key comes after the gap", () => {
      document.body.innerHTML = '<input id="search">';
      const search = document.getElementById("search") as HTMLInputElement;
      const takeBack = vi.fn();
      renderHook(() =>
        useWedgeScanner(vi.fn(), true, () => {
          search.focus();
          return takeBack;
        }),
      );
      vi.advanceTimersByTime(1_000);
      window.dispatchEvent(keyEvent("r", 1_000));
      vi.advanceTimersByTime(300);
      const next = keyEvent("i", 1_150);
      search.dispatchEvent(next);
      expect(takeBack).not.toHaveBeenCalled();
      expect(next.defaultPrevented).toBe(false);
    });

    it("hands nothing over once the focus went into a field", () => {
      document.body.innerHTML = '<input id="field">';
      const typed: string[] = [];
      renderHook(() => useWedgeScanner(vi.fn(), true, (text) => void typed.push(text)));
      typeKeys(["r"], 10, document.body);
      document.getElementById("field")!.focus();
      vi.advanceTimersByTime(200);
      expect(typed).toEqual([]);
    });
  });
});
