// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BLANK_SCREEN, boot, MOUNTED_OK, registerErrorListeners, scheduleMountCheck, type BootLog } from "./boot";

function recordingLog() {
  const records: [string, string][] = [];
  const sink: BootLog = {
    error: (m) => records.push(["error", m]),
    info: (m) => records.push(["info", m]),
  };
  return { sink, records };
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => {
  vi.useRealTimers();
});

describe("error listeners", () => {
  it("log uncaught errors and unhandled rejections at level error", () => {
    const target = new EventTarget() as Window;
    const { sink, records } = recordingLog();
    registerErrorListeners(target, sink);

    target.dispatchEvent(
      new ErrorEvent("error", { message: "x is not defined", filename: "http://app/assets/index.js", lineno: 3, colno: 9 }),
    );
    const rejection = Object.assign(new Event("unhandledrejection"), { reason: new Error("échec réseau") });
    target.dispatchEvent(rejection);
    target.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: "texte brut" }));

    expect(records).toEqual([
      ["error", "uncaught error: x is not defined @ http://app/assets/index.js:3:9"],
      ["error", "unhandled rejection: échec réseau"],
      ["error", "unhandled rejection: texte brut"],
    ]);
  });
});

describe("mount check", () => {
  it.each<[string, boolean, [string, string]]>([
    ["a rendered root", true, ["info", MOUNTED_OK]],
    ["an empty root", false, ["error", BLANK_SCREEN]],
  ])("reports %s after 3 s", (_case, filled, record) => {
    const root = document.getElementById("root")!;
    if (filled) root.appendChild(document.createElement("main"));
    const { sink, records } = recordingLog();
    scheduleMountCheck(root, sink);
    vi.advanceTimersByTime(2999);
    expect(records).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(records).toEqual([record]);
  });

  it("counts a root holding only text as empty", () => {
    const root = document.getElementById("root")!;
    root.textContent = "texte";
    const { sink, records } = recordingLog();
    scheduleMountCheck(root, sink);
    vi.advanceTimersByTime(3000);
    expect(records).toEqual([["error", BLANK_SCREEN]]);
  });
});

describe("boot", () => {
  it("renders into root and confirms the mount", () => {
    const { sink, records } = recordingLog();
    boot((root) => root.appendChild(document.createElement("div")), window, sink);
    vi.advanceTimersByTime(3000);
    expect(records).toEqual([["info", MOUNTED_OK]]);
  });

  it("still reports a blank screen when the render throws", () => {
    const { sink, records } = recordingLog();
    expect(() =>
      boot(
        () => {
          throw new Error("rendu impossible");
        },
        window,
        sink,
      ),
    ).toThrow("rendu impossible");
    vi.advanceTimersByTime(3000);
    expect(records).toEqual([["error", BLANK_SCREEN]]);
  });
});
