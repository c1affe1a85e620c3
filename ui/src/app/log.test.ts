import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../bridge";
import * as log from "./log";
import { frameLocation, stackLocation } from "./log";

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe("frameLocation", () => {
  it.each([
    ["renderPage@http://app/assets/index.js:12:34", "renderPage@http://app/assets/index.js:12:34"],
    ["http://app/assets/index.js:5:6", "<anonymous>@http://app/assets/index.js:5:6"],
    ["@http://app/assets/index.js:5:6", "<anonymous>@http://app/assets/index.js:5:6"],
    ["    at Object.boot (/ui/src/app/boot.ts:10:3)", "Object.boot@/ui/src/app/boot.ts:10:3"],
    ["    at /ui/src/main.tsx:7:1", "<anonymous>@/ui/src/main.tsx:7:1"],
    ["[native code]", undefined],
  ])("%j gives %j", (frame, expected) => {
    expect(frameLocation(frame)).toBe(expected);
  });
});

describe("stackLocation", () => {
  const webview = "send@http://a/x.js:1:1\nerror@http://a/x.js:2:2\nsaveCart@http://a/y.js:3:3\n";
  const node = "Error\n    at send (/x.ts:1:1)\n    at error (/x.ts:2:2)\n    at saveCart (/y.ts:3:3)";
  it.each([
    [webview, 2, "saveCart@http://a/y.js:3:3"],
    [node, 2, "saveCart@/y.ts:3:3"],
    [node, 5, undefined],
    [undefined, 2, undefined],
  ])("frame %#", (stack, index, expected) => {
    expect(stackLocation(stack, index)).toBe(expected);
  });
});

describe("error and info", () => {
  function recordHost(fail?: string) {
    const calls: Record<string, unknown>[] = [];
    setTransport({
      async invoke(cmd, args) {
        calls.push({ cmd, ...args });
        if (fail) throw fail;
        return null;
      },
    });
    return calls;
  }

  it("send level 5 and 3 with the caller's location", async () => {
    const calls = recordHost();
    async function reportProblem() {
      await log.error("panne");
      await log.info("tout va bien");
    }
    await reportProblem();
    expect(calls).toEqual([
      { cmd: "log.log", level: 5, message: "panne", location: expect.stringMatching(/^reportProblem@.*log\.test\.ts:\d+:\d+$/) },
      { cmd: "log.log", level: 3, message: "tout va bien", location: expect.stringMatching(/^reportProblem@/) },
    ]);
  });

  it("never reject when the host log fails; the console gets the record", async () => {
    recordHost("journal indisponible");
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(log.error("panne")).resolves.toBeUndefined();
    await expect(log.info("info")).resolves.toBeUndefined();
    expect(consoleError).toHaveBeenCalledTimes(2);
    expect(consoleError.mock.calls[0]).toContainEqual(expect.objectContaining({ message: "journal indisponible" }));
  });
});
