// Host command routers of a test's own on per-user folders it keeps: a server may be killed at
// one of its test crash points and another started on the same folders, which finds the same
// database, as the application does when it starts again after a power cut. Storage faults too:
// a server's disk made full, and the database's write lock held by another process.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createHttpTransport, type Transport } from "../bridge";
import { spawnTestProcess, type TestProcess } from "./testProcess";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
/** The host's folder name under the per-user configuration folder (its application identifier). */
const IDENTIFIER = "com.vorena.desktop";

export function bridgeServerBinary(): string {
  const fromEnv = process.env.VORENA_BRIDGE_SERVER;
  return fromEnv ? resolve(fromEnv) : join(uiDir, "..", "build", "bin", "vorena-bridge-server");
}

/** Where a running server was told to die, as its test crash points read it. */
export interface CrashPoint {
  /** The first call whose JSON body contains this text. */
  match: string;
  when: "before" | "during" | "after";
}

export interface BridgeServer {
  readonly transport: Transport;
  /** Where the server listens and its key, for a process of another test to call it. */
  readonly url: string;
  readonly token: string;
  /** Resolves when the process has ended, with the signal that ended it (null for a plain exit). */
  readonly ended: Promise<NodeJS.Signals | null>;
  /** Ends the process at once with SIGKILL, as a power cut would; the folders stay. */
  kill(): Promise<void>;
  /** While full, every write of the server to a database file fails as on a full disk. */
  setDiskFull(full: boolean): Promise<void>;
}

export interface BridgeHome {
  readonly folder: string;
  /** The file a server's "sqlite:<name>" address uses in the home's folders. */
  databaseFile(name?: string): string;
  /** Starts a server on the folders, armed with `crash` when given, with `env` added to its environment. */
  start(crash?: CrashPoint, env?: Record<string, string>): Promise<BridgeServer>;
  /** Ends every server still running and removes the folders. */
  dispose(): Promise<void>;
}

export function bridgeHome(): BridgeHome {
  const folder = mkdtempSync(join(tmpdir(), "vorena-crash-test-"));
  const started: TestProcess[] = [];

  async function start(crash?: CrashPoint, extra: Record<string, string> = {}): Promise<BridgeServer> {
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      XDG_CONFIG_HOME: join(folder, "config"),
      XDG_DATA_HOME: join(folder, "data"),
      ...extra,
    };
    delete env.VORENA_BRIDGE_KILL_MATCH;
    delete env.VORENA_BRIDGE_KILL_WHEN;
    if (crash) {
      env.VORENA_BRIDGE_KILL_MATCH = crash.match;
      env.VORENA_BRIDGE_KILL_WHEN = crash.when;
    }
    // Every server of the home shares its folders: the process's own stop must not remove them.
    const server = spawnTestProcess(bridgeServerBinary(), [], join(folder, "unused"), env);
    started.push(server);
    const ended = new Promise<NodeJS.Signals | null>((done) => server.child.once("exit", (_code, signal) => done(signal)));
    const { port, token } = await server.ready((line) => {
      const ready = JSON.parse(line) as { port?: unknown; token?: unknown };
      if (typeof ready.port !== "number" || typeof ready.token !== "string") {
        throw new Error(`bad ready line ${JSON.stringify(line)}`);
      }
      return { port: ready.port, token: ready.token };
    });
    const url = `http://127.0.0.1:${port}`;
    const kill = async () => {
      if (server.child.exitCode === null && server.child.signalCode === null) server.child.kill("SIGKILL");
      await ended;
    };
    const setDiskFull = (full: boolean) => askDiskFull(url, token, full);
    return { transport: createHttpTransport(url, token), url, token, ended, kill, setDiskFull };
  }

  const databaseFile = (name = "vorena.db") => join(folder, "config", IDENTIFIER, name);

  async function dispose(): Promise<void> {
    await Promise.all(started.map((server) => server.stop(true)));
    rmSync(folder, { recursive: true, force: true });
  }

  return { folder, databaseFile, start, dispose };
}

async function askDiskFull(url: string, token: string, full: boolean): Promise<void> {
  const response = await fetch(`${url}/fault/disk`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify({ full }),
  });
  const answer = (await response.json().catch(() => null)) as { full?: unknown } | null;
  if (response.status !== 200 || answer?.full !== full) {
    throw new Error(`disk fault not set: HTTP ${response.status} ${JSON.stringify(answer)}`);
  }
}

/**
 * Holds the write lock of `databaseFile` from another process, as another program would, for
 * `ms` milliseconds from the moment this resolves; `released` resolves once it let go and ended,
 * `release` ends it sooner.
 */
export async function holdWriteLock(
  databaseFile: string,
  ms: number,
): Promise<{ released: Promise<void>; release(): Promise<void> }> {
  const holder = spawnTestProcess(bridgeServerBinary(), ["--hold-write-lock", databaseFile, String(ms)], join(databaseFile, "unused"));
  const released = new Promise<void>((done, fail) =>
    holder.child.once("exit", (code, signal) =>
      code === 0 ? done() : fail(new Error(`lock holder ended with code ${code}, signal ${signal}`)),
    ),
  );
  // A holder that ended before holding fails `ready`; its exit is then already reported there.
  released.catch(() => {});
  await holder.ready((line) => ((JSON.parse(line) as { locked?: unknown }).locked === true ? true : undefined));
  // Before its time: the other program ends, and its lock with it.
  const release = async () => {
    if (holder.child.exitCode === null && holder.child.signalCode === null) holder.child.kill("SIGKILL");
    await released.catch(() => {});
  };
  return { released, release };
}
