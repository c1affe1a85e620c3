// Starts a platform simulator (vorena-platform-sim, with its control endpoint and a fresh
// state) for one test file: faults match by path, so files running in parallel on one
// simulator would trip over each other's.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// A guard against a simulator that never gets ready, not a measurement.
const READY_GUARD_MS = 30_000;

export function simBinary(): string {
  const fromEnv = process.env.VORENA_PLATFORM_SIM;
  return fromEnv ? resolve(fromEnv) : join(uiDir, "..", "build", "bin", "vorena-platform-sim");
}

export interface SimProcess {
  url: string;
  /** Stops the process and removes its state folder. */
  stop(): Promise<void>;
}

/** Spawns a simulator on a free port with `--control` and a fresh state file. */
export async function spawnSim(extraArgs: readonly string[] = []): Promise<SimProcess> {
  const bin = simBinary();
  if (!existsSync(bin)) {
    throw new Error(`vorena-platform-sim not found at ${bin}: build it or set VORENA_PLATFORM_SIM`);
  }
  const dir = mkdtempSync(join(tmpdir(), "vorena-sim-test-"));
  const child = spawn(bin, ["--port", "0", "--control", "--state", join(dir, "state.db"), "--reset", ...extraArgs], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => {
    stderr = (stderr + chunk.toString()).slice(-4000);
  });
  const exited = new Promise<void>((done) => {
    child.once("exit", () => done());
    child.once("error", () => done());
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  };

  try {
    const url = await new Promise<string>((resolveReady, rejectReady) => {
      const lines = createInterface({ input: child.stdout! });
      const fail = (why: string) => {
        clearTimeout(guard);
        lines.close();
        rejectReady(new Error(`vorena-platform-sim (${bin}): ${why}\n${stderr}`.trim()));
      };
      const guard = setTimeout(() => fail(`no ready line within ${READY_GUARD_MS} ms`), READY_GUARD_MS);
      child.once("error", (e) => fail(`cannot start: ${e.message}`));
      child.once("exit", (code, signal) => fail(`exited before ready (code ${code}, signal ${signal})`));
      lines.on("line", (line) => {
        const ready = /listening on (http:\/\/\S+)/.exec(line);
        if (!ready) return;
        clearTimeout(guard);
        lines.close();
        // Keep draining so that later output never fills the pipe and stalls the simulator.
        child.stdout!.resume();
        resolveReady(ready[1]!);
      });
    });
    return { url, stop };
  } catch (e) {
    child.kill("SIGKILL");
    await stop();
    throw e;
  }
}
