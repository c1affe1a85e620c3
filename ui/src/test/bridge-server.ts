// Vitest global setup: starts the real host command router (vorena-bridge-server) once for the
// run and hands its address and token to the tests. A missing or broken binary does not abort
// the run: the tests that need the server fail with the reason (see host.ts), the others run.
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestProject } from "vitest/node";
import { spawnTestProcess } from "./testProcess";

export type BridgeServerInfo = { url: string; token: string } | { error: string };

declare module "vitest" {
  export interface ProvidedContext {
    bridgeServer: BridgeServerInfo;
  }
}

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

function serverPath(): string {
  const fromEnv = process.env.VORENA_BRIDGE_SERVER;
  return fromEnv ? resolve(fromEnv) : join(uiDir, "..", "build", "bin", "vorena-bridge-server");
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
  const server = spawnTestProcess(bin, [], home, {
    ...process.env,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
  });
  try {
    const { port, token } = await server.ready((line) => {
      let ready: { port?: unknown; token?: unknown };
      try {
        ready = JSON.parse(line) as typeof ready;
      } catch (e) {
        throw new Error(`bad ready line ${JSON.stringify(line)}: ${(e as Error).message}`);
      }
      if (typeof ready.port !== "number" || typeof ready.token !== "string") {
        throw new Error(`bad ready line ${JSON.stringify(line)}: missing port or token`);
      }
      return { port: ready.port, token: ready.token };
    });
    project.provide("bridgeServer", { url: `http://127.0.0.1:${port}`, token });
  } catch (e) {
    project.provide("bridgeServer", { error: `vorena-bridge-server (${bin}): ${(e as Error).message}` });
    await server.stop(true);
  }
  return () => server.stop();
}
