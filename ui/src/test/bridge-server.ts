// Vitest global setup: starts the real host command router (vorena-bridge-server) once for the
// run and hands its address and token to the tests. A missing or broken binary does not abort
// the run: the tests that need the server fail with the reason (see host.ts), the others run.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";

export type BridgeServerInfo = { url: string; token: string } | { error: string };

declare module "vitest" {
  export interface ProvidedContext {
    bridgeServer: BridgeServerInfo;
  }
}

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// A guard against a server that never gets ready, not a measurement.
const READY_GUARD_MS = 30_000;

function serverPath(): string {
  const fromEnv = process.env.VORENA_BRIDGE_SERVER;
  return fromEnv ? resolve(fromEnv) : join(uiDir, "..", "build", "bin", "vorena-bridge-server");
}

function waitReady(child: ChildProcess, stderrTail: () => string): Promise<{ port: number; token: string }> {
  return new Promise((resolveReady, rejectReady) => {
    const lines = createInterface({ input: child.stdout! });
    const fail = (why: string) => {
      clearTimeout(guard);
      lines.close();
      rejectReady(new Error(`${why}\n${stderrTail()}`.trim()));
    };
    const guard = setTimeout(() => fail(`no ready line within ${READY_GUARD_MS} ms`), READY_GUARD_MS);
    child.once("error", (e) => fail(`cannot start: ${e.message}`));
    child.once("exit", (code, signal) => fail(`exited before ready (code ${code}, signal ${signal})`));
    lines.once("line", (line) => {
      clearTimeout(guard);
      lines.close();
      // Keep draining so that later output never fills the pipe and stalls the server.
      child.stdout!.resume();
      try {
        const ready = JSON.parse(line) as { port?: unknown; token?: unknown };
        if (typeof ready.port !== "number" || typeof ready.token !== "string") throw new Error("missing port or token");
        resolveReady({ port: ready.port, token: ready.token });
      } catch (e) {
        rejectReady(new Error(`bad ready line ${JSON.stringify(line)}: ${(e as Error).message}`));
      }
    });
  });
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const bin = serverPath();
  if (!existsSync(bin)) {
    project.provide("bridgeServer", {
      error: `vorena-bridge-server not found at ${bin}: build the host first or set VORENA_BRIDGE_SERVER`,
    });
    return async () => {};
  }

  // Fresh per-user folders: the run never touches the developer's own database or keychain data.
  const home = mkdtempSync(join(tmpdir(), "vorena-ui-test-"));
  const child = spawn(bin, [], {
    env: { ...process.env, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data") },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => {
    stderr = (stderr + chunk.toString()).slice(-4000);
  });
  const exited = new Promise<void>((done) => {
    child.once("exit", () => done());
    child.once("error", () => done()); // spawn failed: there is no process to wait for
  });

  const teardown = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await exited;
    }
    rmSync(home, { recursive: true, force: true });
  };

  try {
    const { port, token } = await waitReady(child, () => stderr);
    project.provide("bridgeServer", { url: `http://127.0.0.1:${port}`, token });
  } catch (e) {
    project.provide("bridgeServer", { error: `vorena-bridge-server (${bin}): ${(e as Error).message}` });
    child.kill("SIGKILL");
  }
  return teardown;
}
