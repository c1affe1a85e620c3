import { afterEach, describe, expect, it } from "vitest";
import {
  bridgeUpdaterHost,
  forgetUpdateFlowForTests,
  installAvailableUpdate,
  installAvailableUpdateOnce,
  updateNoticeLine,
  type UpdateDescription,
  type UpdaterHost,
} from "./updateFlow";

const offered: UpdateDescription = { rid: 7, currentVersion: "0.1.0", version: "0.2.0", date: null, body: null };

// A host whose answers are given per operation; records what was asked of it.
function host(answers: { check?: () => Promise<UpdateDescription | null>; install?: () => Promise<"installed" | "declined" | void> }) {
  const calls: string[] = [];
  const h: UpdaterHost = {
    check: () => {
      calls.push("check");
      return answers.check ? answers.check() : Promise.resolve(null);
    },
    downloadAndInstall: (rid) => {
      calls.push(`install ${rid}`);
      return answers.install ? answers.install() : Promise.resolve();
    },
    restart: () => {
      calls.push("restart");
      return Promise.resolve();
    },
  };
  return { h, calls };
}

afterEach(() => forgetUpdateFlowForTests());

describe("the silent update flow", () => {
  it("installs the offered update and reports its version, without restarting", async () => {
    const { h, calls } = host({ check: async () => offered });
    await expect(installAvailableUpdate(h)).resolves.toEqual({ version: "0.2.0", kind: "installed" });
    expect(calls).toEqual(["check", "install 7"]);
  });

  it("reports an administrator's prompt that was not accepted", async () => {
    const { h, calls } = host({ check: async () => offered, install: async () => "declined" });
    await expect(installAvailableUpdate(h)).resolves.toEqual({ version: "0.2.0", kind: "declined" });
    expect(calls).toEqual(["check", "install 7"]);
  });

  it("leaves an install the package manager owns to it, downloading nothing", async () => {
    const { h, calls } = host({ check: async () => ({ ...offered, packageManager: true }) });
    await expect(installAvailableUpdate(h)).resolves.toEqual({ version: "0.2.0", kind: "packageManager" });
    expect(calls).toEqual(["check"]);
  });

  it.each([
    ["no update", { check: async () => null }, ["check"]],
    ["a failing check", { check: () => Promise.reject("update endpoint did not respond with a successful status code") }, ["check"]],
    ["a check that throws", { check: () => { throw new Error("boom"); } }, ["check"]],
    ["an answer without a resource id", { check: async () => ({ version: "0.2.0" }) as unknown as UpdateDescription }, ["check"]],
    ["a refused signature", { check: async () => offered, install: () => Promise.reject("the signature does not match the update archive") }, ["check", "install 7"]],
  ])("ends silently on %s", async (_name, answers, expected) => {
    const { h, calls } = host(answers);
    await expect(installAvailableUpdate(h)).resolves.toBeNull();
    expect(calls).toEqual(expected);
  });

  it("runs once per page load whoever asks", async () => {
    const { h, calls } = host({ check: async () => offered });
    const [a, b] = await Promise.all([installAvailableUpdateOnce(h), installAvailableUpdateOnce(h)]);
    expect([a?.version, b?.version]).toEqual(["0.2.0", "0.2.0"]);
    await expect(installAvailableUpdateOnce(h)).resolves.toEqual({ version: "0.2.0", kind: "installed" });
    expect(calls).toEqual(["check", "install 7"]);
  });

  it("speaks to the updater and process plugins by their operation names", async () => {
    const asked: [string, unknown][] = [];
    const invoke = async <T,>(cmd: string, args?: Record<string, unknown>) => {
      asked.push([cmd, args]);
      return (cmd === "updater.check" ? offered : null) as T;
    };
    const h = bridgeUpdaterHost(invoke);
    await expect(installAvailableUpdate(h)).resolves.toEqual({ version: "0.2.0", kind: "installed" });
    await h.restart();
    expect(asked).toEqual([
      ["updater.check", undefined],
      ["updater.download_and_install", { rid: 7 }],
      ["process.restart", undefined],
    ]);
  });

  it("reads the host's answer to a declined consent", async () => {
    const invoke = async <T,>(cmd: string) => (cmd === "updater.check" ? offered : { declined: true }) as T;
    await expect(installAvailableUpdate(bridgeUpdaterHost(invoke))).resolves.toEqual({ version: "0.2.0", kind: "declined" });
  });

  it("words the notice's line with the installed version", () => {
    expect(updateNoticeLine("0.2.0")).toBe("La version 0.2.0 vient d'être installée.");
  });
});
