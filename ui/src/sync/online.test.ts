import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onlineStore, watchOnlineState } from "./online";

// The webview's window events and navigator are platform seams: an EventTarget and a record.
function platform(onLine: boolean) {
  return { target: new EventTarget(), nav: { onLine } };
}

beforeEach(() => {
  vi.useFakeTimers();
  onlineStore.getState().setOnline(true);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("online state", () => {
  it("is online at start where the platform has no navigator.onLine", () => {
    // This test process has none; the module read it at import.
    expect(typeof globalThis.navigator?.onLine).not.toBe("boolean");
    expect(onlineStore.getInitialState().online).toBe(true);
  });

  it("reads navigator.onLine at once, follows the events, and re-reads every 5 s", () => {
    const { target, nav } = platform(false);
    const stop = watchOnlineState(target, nav);
    expect(onlineStore.getState().online).toBe(false);

    target.dispatchEvent(new Event("online"));
    expect(onlineStore.getState().online).toBe(true);
    target.dispatchEvent(new Event("offline"));
    expect(onlineStore.getState().online).toBe(false);

    // No event this time: only the periodic re-read notices.
    nav.onLine = true;
    vi.advanceTimersByTime(4999);
    expect(onlineStore.getState().online).toBe(false);
    vi.advanceTimersByTime(1);
    expect(onlineStore.getState().online).toBe(true);
    stop();
  });

  it("notifies subscribers only on a change", () => {
    const { target, nav } = platform(true);
    const seen: boolean[] = [];
    const unsubscribe = onlineStore.subscribe((s) => seen.push(s.online));
    const stop = watchOnlineState(target, nav);
    vi.advanceTimersByTime(15_000);
    target.dispatchEvent(new Event("online"));
    target.dispatchEvent(new Event("offline"));
    stop();
    unsubscribe();
    expect(seen).toEqual([false]);
  });

  it("stopping removes the listeners and the timer", () => {
    const { target, nav } = platform(true);
    watchOnlineState(target, nav)();
    target.dispatchEvent(new Event("offline"));
    nav.onLine = false;
    vi.advanceTimersByTime(10_000);
    expect(onlineStore.getState().online).toBe(true);
  });
});
