import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HostError, type HostErrorCode } from "./errors";
import { BAD_REPLY_PREFIX, createHttpTransport, UNREACHABLE_PREFIX } from "./http";
import { invoke } from "./invoke";
import { setTransport } from "./transport";

type Seen = { method?: string; url?: string; headers: IncomingHttpHeaders; body: string };

// Answers by command name so that one server covers every kind of reply.
const replies: Record<string, { status: number; body: string }> = {
  echo: { status: 200, body: "" }, // filled with the request's args
  null_result: { status: 200, body: '{"ok":null}' },
  host_error: { status: 200, body: '{"err":{"code":"unavailable","message":"Impression impossible: connexion refusée"}}' },
  server_error: { status: 500, body: '{"err":"ignored"}' },
  unauthorized: { status: 401, body: "" },
  garbage: { status: 200, body: "<html>not json</html>" },
  neither: { status: 200, body: '{"result":1}' },
  array: { status: 200, body: "[1,2]" },
};

let server: Server;
let baseUrl: string;
const seen: Seen[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (c: Buffer) => (body += c.toString()));
    req.on("end", () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      const { cmd, args } = JSON.parse(body) as { cmd: string; args: unknown };
      const reply = replies[cmd] ?? { status: 404, body: "" };
      res.writeHead(reply.status, { "Content-Type": "application/json" });
      res.end(cmd === "echo" ? JSON.stringify({ ok: args }) : reply.body);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  setTransport(createHttpTransport(baseUrl + "/", "s3cret"));
});

afterAll(async () => {
  setTransport(null);
  await new Promise((done) => server.close(done));
});

describe("HTTP transport", () => {
  it("POSTs {cmd, args} as JSON to /invoke with the bearer token, and resolves with ok", async () => {
    const args = { host: "127.0.0.1", port: 9100, data: [27, 64], note: "été" };
    await expect(invoke("echo", args)).resolves.toEqual(args);
    const request = seen.at(-1)!;
    expect(request.method).toBe("POST");
    expect(request.url).toBe("/invoke"); // the trailing slash of the base address is dropped
    expect(request.headers.authorization).toBe("Bearer s3cret");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(request.body)).toEqual({ cmd: "echo", args });
  });

  it("sends an empty object when the call has no arguments", async () => {
    await expect(invoke("echo")).resolves.toEqual({});
  });

  it("resolves a null result", async () => {
    await expect(invoke("null_result")).resolves.toBeNull();
  });

  it.each<[string, HostErrorCode, string]>([
    ["host_error", "unavailable", "Impression impossible: connexion refusée"],
    ["server_error", "unavailable", UNREACHABLE_PREFIX + "HTTP 500"],
    ["unauthorized", "unavailable", UNREACHABLE_PREFIX + "HTTP 401"],
    ["garbage", "failed", BAD_REPLY_PREFIX + "<html>not json</html>"],
    ["neither", "failed", BAD_REPLY_PREFIX + '{"result":1}'],
    ["array", "failed", BAD_REPLY_PREFIX + "[1,2]"],
  ])("%s rejects with %s and the text %j", async (cmd, code, text) => {
    await expect(invoke(cmd)).rejects.toEqual(new HostError(code, text));
  });

  it("rejects with the French unreachable text when nothing listens", async () => {
    const closed = createServer();
    await new Promise<void>((done) => closed.listen(0, "127.0.0.1", done));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((done) => closed.close(done));

    const rejection = await createHttpTransport(`http://127.0.0.1:${port}`, "t")
      .invoke("app.version", {})
      .then(() => "resolved", (e: unknown) => e);
    expect(rejection).toBeInstanceOf(HostError);
    expect(rejection).toMatchObject({ code: "unavailable", message: expect.stringMatching(new RegExp(`^${UNREACHABLE_PREFIX}.*ECONNREFUSED`)) });
  });
});
