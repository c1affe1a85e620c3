import { describe, expect, it, vi } from "vitest";
import type { Transport } from "../bridge";

type Call = [string, Record<string, unknown>];

// The host is a platform seam here: a fake transport that records calls and fails on demand.
function fakeHost(fail: Partial<Record<string, string>> = {}) {
  const calls: Call[] = [];
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      if (fail[cmd] !== undefined) throw fail[cmd];
      return cmd === "app.version" ? "0.1.0" : null;
    },
  };
  return { transport, calls };
}

// Fresh modules for each test: the version request and the announcement are once per page.
async function load(fail?: Partial<Record<string, string>>) {
  vi.resetModules();
  const bridge = await import("../bridge");
  const startup = await import("./startup");
  const host = fakeHost(fail);
  bridge.setTransport(host.transport);
  return { startup, calls: host.calls };
}

describe("windowTitle", () => {
  it.each([
    ["0.1.0", "Vorena Desktop 0.1.0"],
    ["", "Vorena Desktop"],
  ])("version %j gives %j", async (version, title) => {
    const { startup } = await load();
    expect(startup.windowTitle(version)).toBe(title);
  });
});

describe("appVersion", () => {
  it("asks the host once per page and shares the answer", async () => {
    const { startup, calls } = await load();
    const [a, b] = await Promise.all([startup.appVersion(), startup.appVersion()]);
    expect([a, b, await startup.appVersion()]).toEqual(["0.1.0", "0.1.0", "0.1.0"]);
    expect(calls).toEqual([["app.version", {}]]);
  });

  it("rejects with the host's text", async () => {
    const { startup } = await load({ "app.version": "Command app.version not allowed by ACL" });
    await expect(startup.appVersion()).rejects.toMatchObject({ message: "Command app.version not allowed by ACL" });
  });
});

describe("announceFirstRender", () => {
  const trace: Call = ["log.log", { level: 1, message: "ui: first render" }];

  it.each<[string, Partial<Record<string, string>>, string]>([
    ["all calls succeed", {}, "Vorena Desktop 0.1.0"],
    ["the version fails: the title has no version", { "app.version": "panne" }, "Vorena Desktop"],
    ["the log fails: the title is still set", { "log.log": "panne" }, "Vorena Desktop 0.1.0"],
  ])("when %s", async (_case, fail, title) => {
    const { startup, calls } = await load(fail);
    await expect(startup.announceFirstRender()).resolves.toBeUndefined();
    expect(calls[0]).toEqual(trace); // sent first: the host's benchmarks time it
    expect(calls).toContainEqual(["window.set_title", { label: "main", value: title }]);
    expect(calls).toHaveLength(3);
  });

  it("never rejects when the title cannot be set", async () => {
    const { startup } = await load({ "window.set_title": "panne" });
    await expect(startup.announceFirstRender()).resolves.toBeUndefined();
  });

  it("sends the trace record only once per page, even when mounted twice", async () => {
    const { startup, calls } = await load();
    await startup.announceFirstRender();
    await startup.announceFirstRender();
    expect(calls.filter(([cmd]) => cmd === "log.log")).toEqual([trace]);
    expect(calls.filter(([cmd]) => cmd === "window.set_title")).toHaveLength(1);
  });
});
