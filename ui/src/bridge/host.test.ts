// Against the real host command router (vorena-bridge-server, started by src/test/bridge-server.ts).
import { beforeEach, describe, expect, it } from "vitest";
import { hostServer, useHostTransport } from "../test/host";
import { getVersion } from "./commands";
import { HostError, type HostErrorCode } from "./errors";
import { createHttpTransport } from "./http";
import { invoke } from "./invoke";

// In beforeEach, not beforeAll: without the server every test must fail, not be skipped.
beforeEach(() => {
  useHostTransport();
});

describe("host command router", () => {
  it("answers app.version with the product version, directly and through getVersion", async () => {
    await expect(invoke("app.version")).resolves.toBe("0.1.0");
    await expect(getVersion()).resolves.toBe("0.1.0");
  });

  it.each<[string, string, Record<string, unknown>, HostErrorCode, string]>([
    ["an unknown name", "nope", {}, "not_found", "Command nope not found"],
    ["an operation outside the window's ACL", "os.hostname", {}, "forbidden", "Command os.hostname not allowed by ACL"],
    ["a missing required key", "bluetooth_print", { data: [1] }, "invalid_argument", "command bluetooth_print missing required key deviceId"],
  ])("rejects %s with its code and the exact text", async (_case, cmd, args, code, text) => {
    await expect(invoke(cmd, args)).rejects.toEqual(new HostError(code, text));
  });

  it("rejects a port above 65535 before trying any connection", async () => {
    const rejection = await invoke("escpos_print_tcp", { host: "127.0.0.1", port: 70000, data: [1] }).then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(rejection).toBeInstanceOf(HostError);
    expect(rejection).toMatchObject({ code: "invalid_argument", message: expect.stringMatching(/^invalid args `port` for command `escpos_print_tcp`: \S/) });
  });

  it("answers calls in flight at once, each with its own outcome", async () => {
    const outcomes = await Promise.allSettled([invoke("app.version"), invoke("nope"), invoke("app.version")]);
    expect(outcomes).toEqual([
      { status: "fulfilled", value: "0.1.0" },
      { status: "rejected", reason: new HostError("not_found", "Command nope not found") },
      { status: "fulfilled", value: "0.1.0" },
    ]);
  });

  it("refuses a caller without the right token", async () => {
    const { url } = hostServer();
    const intruder = createHttpTransport(url, "wrong-token");
    const outcome = await intruder.invoke("app.version", {}).then(
      (value) => ({ value }),
      (reason: unknown) => ({ reason }),
    );
    expect(outcome).not.toHaveProperty("value");
  });
});
