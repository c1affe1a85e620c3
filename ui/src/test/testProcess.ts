// A helper binary started for the tests (host router, platform simulator): its stderr tail for
// failure messages, its ready line, and a stop that also removes its temporary folder.
import { spawn, type ChildProcess } from "node:child_process";
import { rmSync } from "node:fs";
import { createInterface } from "node:readline";

// A guard against a process that never gets ready, not a measurement.
const READY_GUARD_MS = 30_000;

export interface TestProcess {
  readonly child: ChildProcess;
  /**
   * Resolves with the first stdout line that `parse` turns into a value (undefined: keep waiting;
   * a throw: fail with its message). Rejects, with the stderr tail, when the process ends or
   * stays silent first. Later output is drained so that it never fills the pipe.
   */
  ready<T>(parse: (line: string) => T | undefined): Promise<T>;
  /** Ends the process (SIGTERM, or SIGKILL when `force`) and removes `folder`. */
  stop(force?: boolean): Promise<void>;
}

export function spawnTestProcess(bin: string, args: readonly string[], folder: string, env?: NodeJS.ProcessEnv): TestProcess {
  const child = spawn(bin, args, { env: env ?? process.env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (chunk: Buffer) => {
    stderr = (stderr + chunk.toString()).slice(-4000);
  });
  const exited = new Promise<void>((done) => {
    child.once("exit", () => done());
    child.once("error", () => done()); // spawn failed: there is no process to wait for
  });

  const ready = <T>(parse: (line: string) => T | undefined) =>
    new Promise<T>((resolveReady, rejectReady) => {
      const lines = createInterface({ input: child.stdout! });
      const fail = (why: string) => {
        clearTimeout(guard);
        lines.close();
        rejectReady(new Error(`${why}\n${stderr}`.trim()));
      };
      const guard = setTimeout(() => fail(`no ready line within ${READY_GUARD_MS} ms`), READY_GUARD_MS);
      child.once("error", (e) => fail(`cannot start: ${e.message}`));
      child.once("exit", (code, signal) => fail(`exited before ready (code ${code}, signal ${signal})`));
      lines.on("line", (line) => {
        let value: T | undefined;
        try {
          value = parse(line);
        } catch (e) {
          fail((e as Error).message);
          return;
        }
        if (value === undefined) return;
        clearTimeout(guard);
        lines.close();
        child.stdout!.resume();
        resolveReady(value);
      });
    });

  const stop = async (force = false) => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill(force ? "SIGKILL" : "SIGTERM");
      await exited;
    }
    rmSync(folder, { recursive: true, force: true });
  };
  return { child, ready, stop };
}
