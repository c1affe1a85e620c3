// Starts a platform simulator (vorena-platform-sim, with its control endpoint and a fresh
// state) for one test file: faults match by path, so files running in parallel on one
// simulator would trip over each other's.
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { spawnTestProcess } from "./testProcess";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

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
  const sim = spawnTestProcess(bin, ["--port", "0", "--control", "--state", join(dir, "state.db"), "--reset", ...extraArgs], dir);
  try {
    const url = await sim.ready((line) => /listening on (http:\/\/\S+)/.exec(line)?.[1]);
    return { url, stop: () => sim.stop() };
  } catch (e) {
    await sim.stop(true);
    throw new Error(`vorena-platform-sim (${bin}): ${(e as Error).message}`);
  }
}
