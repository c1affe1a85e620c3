// Starts the real platform simulator for an end-to-end test (the app's build settings point
// at http://localhost:3110, so that is its port), with a temporary state file.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";

export const SIM_BINARY = resolve(
  process.env.VORENA_SIM ?? join(dirname(process.env.VORENA_DESKTOP ?? new URL("../../../build/bin/vorena-desktop", import.meta.url).pathname), "vorena-platform-sim"),
);

// One simulator process on `state`; resolves once its output has shown `ready`.
export async function spawnSim(state, args, port, ready = "listening on") {
  const child = spawn(SIM_BINARY, ["--port", String(port), "--state", state, "--control", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let err = "";
  child.stderr.on("data", (c) => (err += c));
  await new Promise((done, fail) => {
    let out = "";
    child.stdout.on("data", (c) => {
      out += c;
      if (out.includes(ready)) done();
    });
    child.once("exit", (code) => fail(new Error(`simulator exited ${code}: ${err}`)));
  });
  return child;
}

const ended = (child) =>
  new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once("exit", r)));

export async function startSim(args = [], port = 3110) {
  const dir = mkdtempSync(join(tmpdir(), "vorena-e2e-sim-"));
  const state = join(dir, "state.db");
  let child = await spawnSim(state, ["--reset", ...args], port);
  const url = `http://localhost:${port}`;
  return {
    url,
    get pid() {
      return child.pid;
    },
    async stop() {
      child.kill("SIGTERM");
      await ended(child);
      rmSync(dir, { recursive: true, force: true });
    },
    /** Stops the simulator, keeping its state, so the platform is unreachable until `resume`. */
    async pause() {
      child.kill("SIGTERM");
      await ended(child);
    },
    async resume() {
      child = await spawnSim(state, args, port);
    },
    control(path, body) {
      return fetch(url + path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
    },
    /** The simulator's current records of one company and entity. */
    async records(companyId, entity) {
      const res = await fetch(`${url}/__control/records?company_id=${encodeURIComponent(companyId)}&entity=${encodeURIComponent(entity)}`);
      return (await res.json()).data;
    },
  };
}

/**
 * A stand-in for the user at the browser: a $BROWSER script that opens the address it is given
 * (the app's one-time local address, which leads to the sign-in page), answers the page
 * ("approve" as `email`, or "deny") and follows the redirect to the app's loopback listener.
 * Before that, it sends each of `forged` (callback queries, as a page or another program might)
 * to the listener. Returns the env for the app, `opened()`, every address it was given, and,
 * once the sign-in is over, the HTTP statuses the forged callbacks got.
 */
export function browserThatAnswers(decision, email = "gerant@akwa.demo", { forged = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "vorena-e2e-browser-"));
  const script = join(dir, "browser.sh");
  const statuses = join(dir, "forged-statuses");
  const forge = forged
    .map((query) => `  curl -s -o /dev/null -w '%{http_code}\\n' 'http://127.0.0.1:8462/callback${query}' >> '${statuses}'\n`)
    .join("");
  const opened = join(dir, "opened.txt");
  const page = join(dir, "signin-page.html");
  writeFileSync(
    script,
    `#!/bin/sh
printf '%s\\n' "$1" >> '${opened}'
(
${forge}  signin=$(curl -s -L -o '${page}' -w '%{url_effective}' "$1")
  request=$(sed -n 's/.*name="request" value="\\([^"]*\\)".*/\\1/p' '${page}' | head -n 1)
  curl -s -L -o /dev/null --data-urlencode "request=$request" --data-urlencode "email=${email}" \\
    --data-urlencode "decision=${decision}" "${"${signin%%/oauth/connect*}"}/oauth/connect/decision"
) >/dev/null 2>&1 &
exit 0
`,
  );
  chmodSync(script, 0o755);
  // With a display, xdg-open asks the desktop's https handler first; an empty answer makes
  // it use $BROWSER as on a bare system.
  const bin = join(dir, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "xdg-mime"), "#!/bin/sh\nexit 0\n");
  chmodSync(join(bin, "xdg-mime"), 0o755);
  return {
    env: { BROWSER: script, PATH: `${bin}:${process.env.PATH}` },
    forgedStatuses: () => (existsSync(statuses) ? readFileSync(statuses, "utf8").split("\n").filter(Boolean) : []),
    opened: () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []),
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}
