import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDebouncer } from "./debounce";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("createDebouncer", () => {
  it("runs only the last action, once its pause has passed without a newer one", () => {
    const ran: string[] = [];
    const pause = createDebouncer(350);
    pause.schedule(() => ran.push("m"));
    vi.advanceTimersByTime(300);
    pause.schedule(() => ran.push("ma"));
    vi.advanceTimersByTime(349);
    expect(ran).toEqual([]);
    expect(pause.pending).toBe(true);
    vi.advanceTimersByTime(1);
    expect(ran).toEqual(["ma"]);
    expect(pause.pending).toBe(false);
    vi.advanceTimersByTime(5000);
    expect(ran).toEqual(["ma"]);
  });

  it("drops the waiting action on cancel and can be used again", () => {
    const ran: string[] = [];
    const pause = createDebouncer(120);
    pause.schedule(() => ran.push("first"));
    pause.cancel();
    vi.advanceTimersByTime(1000);
    expect(ran).toEqual([]);
    expect(pause.pending).toBe(false);
    pause.schedule(() => ran.push("second"));
    vi.advanceTimersByTime(120);
    expect(ran).toEqual(["second"]);
  });
});
