import { afterEach, describe, expect, it, vi } from "vitest";
import { errorText, HostError } from "./errors";
import { invoke, NO_TRANSPORT_TEXT } from "./invoke";
import { activeTransport, setTransport, type Transport } from "./transport";

function recording(reply: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const transport: Transport = {
    invoke(cmd, args) {
      calls.push([cmd, args]);
      return reply(cmd, args);
    },
  };
  return { transport, calls };
}

afterEach(() => {
  setTransport(null);
  vi.unstubAllGlobals();
});

describe("transport selection", () => {
  it("rejects with the French text when there is no transport at all", async () => {
    expect(activeTransport()).toBeNull();
    await expect(invoke("app.version")).rejects.toEqual(new HostError("unavailable", NO_TRANSPORT_TEXT));
  });

  it("ignores a window without the host's bridge or with a malformed one", async () => {
    for (const ipc of [undefined, null, {}, { invoke: "not a function" }]) {
      vi.stubGlobal("window", { __VORENA_IPC__: ipc });
      expect(activeTransport()).toBeNull();
      await expect(invoke("app.version")).rejects.toEqual(new HostError("unavailable", NO_TRANSPORT_TEXT));
    }
  });

  it("uses the host's window bridge when present, passing name and arguments through", async () => {
    const host = recording(async () => "0.1.0");
    vi.stubGlobal("window", { __VORENA_IPC__: Object.freeze(host.transport) });
    await expect(invoke("app.version")).resolves.toBe("0.1.0");
    await invoke("sql.select", { db: "sqlite:vorena.db", query: "SELECT 1", values: [] });
    expect(host.calls).toEqual([
      ["app.version", {}],
      ["sql.select", { db: "sqlite:vorena.db", query: "SELECT 1", values: [] }],
    ]);
  });

  it("prefers an explicitly chosen transport, and falls back to the window bridge when cleared", async () => {
    vi.stubGlobal("window", { __VORENA_IPC__: recording(async () => "window").transport });
    setTransport(recording(async () => "explicit").transport);
    await expect(invoke("x")).resolves.toBe("explicit");
    setTransport(null);
    await expect(invoke("x")).resolves.toBe("window");
  });
});

describe("invoke rejections", () => {
  const diskFull = "Le disque est plein : rien n'a été enregistré.";
  it.each<[string, () => Promise<unknown>, HostError]>([
    ["the window bridge's reply error", () => Promise.reject({ code: "storage_full", message: diskFull }), new HostError("storage_full", diskFull)],
    ["a code this version does not know", () => Promise.reject({ code: "melted", message: "Fondu" }), new HostError("failed", "Fondu")],
    ["a HostError, as it is", () => Promise.reject(new HostError("busy", "Occupé")), new HostError("busy", "Occupé")],
    ["a bare text", () => Promise.reject("Profil indisponible: timeout"), new HostError("failed", "Profil indisponible: timeout")],
    ["an Error, as its message", () => Promise.reject(new Error("boom")), new HostError("failed", "boom")],
    ["a synchronous throw", () => { throw new Error("sync"); }, new HostError("failed", "sync")],
  ])("rejects with a HostError for %s", async (_case, reply, expected) => {
    setTransport({ invoke: reply });
    const outcome = await invoke("auth_login").then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(outcome).toBeInstanceOf(HostError);
    expect(outcome).toEqual(expected);
    // Shown as the host's text wherever it is turned into one.
    expect(String(outcome)).toBe(expected.message);
    expect(errorText(outcome)).toBe(expected.message);
  });

  it("takes the window bridge's error object to a HostError with its code", async () => {
    vi.stubGlobal("window", { __VORENA_IPC__: { invoke: () => Promise.reject({ code: "busy", message: "Occupé" }) } });
    await expect(invoke("sql.execute")).rejects.toEqual(new HostError("busy", "Occupé"));
  });

  it("resolves null results as null, not as a failure", async () => {
    setTransport(recording(async () => null).transport);
    await expect(invoke("auth_logout")).resolves.toBeNull();
  });
});

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["text", "Tâche interrompue: panique", "Tâche interrompue: panique"],
    ["empty text", "", ""],
    ["Error", new Error("réseau coupé"), "réseau coupé"],
    ["Error subclass", new TypeError("mauvais type"), "mauvais type"],
    ["plain object", { code: 42 }, '{"code":42}'],
    ["number", 404, "404"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
  ])("%s", (_case, value, text) => {
    expect(errorText(value)).toBe(text);
  });

  it("does not throw on a cyclic object", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorText(cyclic)).toBe("[object Object]");
  });
});
