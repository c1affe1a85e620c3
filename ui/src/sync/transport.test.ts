// The sync transport against a platform simulator of this file's own.
import { createServer } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { recordingFetch, type SentRequest as Sent } from "../test/recordingFetch";
import { startSim, SYNC_APPLY_PATH, SYNC_CHANGES_PATH, DEMO_COMPANY_ID, SECOND_COMPANY_ID } from "../test/sim";
import { SyncHttpError, SyncUnauthorizedError, SyncUnreachableError } from "./errors";
import { syncBaseUrl, SyncTransport, type SyncTransportOptions } from "./transport";

let sim: Awaited<ReturnType<typeof startSim>>;
let token: string;

beforeAll(async () => {
  sim = await startSim();
  token = (await sim.issueToken()).accessToken;
});
afterAll(() => sim?.stop());
beforeEach(() => sim.clearFaults());

function transport(options: Partial<SyncTransportOptions> = {}, sent: Sent[] = []) {
  return new SyncTransport({
    baseUrl: syncBaseUrl(sim.url),
    getToken: async () => token,
    getCompanyId: () => DEMO_COMPANY_ID,
    deviceId: "device-1",
    fetch: recordingFetch(sent),
    ...options,
  });
}

async function freePortUrl(): Promise<string> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as { port: number };
  await new Promise<void>((done) => server.close(() => done()));
  return `http://127.0.0.1:${port}`;
}

const caught = (p: Promise<unknown>) => p.then(() => { throw new Error("resolved"); }, (e: unknown) => e);

describe("pull", () => {
  it("asks entities, then the cursor when there is one, then the limit, with the four headers", async () => {
    const sent: Sent[] = [];
    const t = transport({}, sent);
    const first = await t.pull(["shops"], "", 1);
    expect(first.changes?.shops).toHaveLength(1);
    expect(first.has_more).toBe(true);
    const cursor = first.next_cursor!;
    const second = await t.pull(["shops"], cursor, 1);
    expect(second.changes?.shops?.[0]?.entity_id).not.toBe(first.changes?.shops?.[0]?.entity_id);
    await t.pull(["shops"], null, 500);

    const base = sim.url + SYNC_CHANGES_PATH;
    expect(sent.map((s) => s.url)).toEqual([
      `${base}?entities=shops&limit=1`,
      `${base}?entities=shops&cursor=${encodeURIComponent(cursor)}&limit=1`,
      `${base}?entities=shops&limit=500`,
    ]);
    expect(sent[0]).toMatchObject({
      method: "GET",
      headers: {
        Authorization: `Bearer ${token}`,
        Accept: "application/json",
        "X-Device-Id": "device-1",
        "X-Company": DEMO_COMPANY_ID,
      },
    });
    expect(sent[0]!.headers).not.toHaveProperty("Content-Type");
  });

  it("reads the token and the company afresh for every request, leaving X-Company out while none is known", async () => {
    const sent: Sent[] = [];
    const other = (await sim.issueToken("gerant@centre.demo")).accessToken;
    let current = token;
    let company: string | null = DEMO_COMPANY_ID;
    const t = transport({ getToken: () => current, getCompanyId: () => company }, sent);
    await t.pull(["shops"], "", 10);
    current = other;
    company = null;
    const page = await t.pull(["shops"], "", 10);
    // The server answers for the second token's company.
    expect(page.changes?.shops?.every((c) => c.snapshot?.company_id === SECOND_COMPANY_ID)).toBe(true);
    expect(sent[1]!.headers.Authorization).toBe(`Bearer ${other}`);
    expect(sent[1]!.headers).not.toHaveProperty("X-Company");
  });
});

describe("push", () => {
  it("posts the operations as JSON and returns the server's answers", async () => {
    const sent: Sent[] = [];
    const operations = [
      {
        op_id: "op-push-1",
        entity: "customers",
        entity_id: "01CUSTPUSH1",
        op_type: "create",
        base_version: null,
        payload: { id: "01CUSTPUSH1", company_id: DEMO_COMPANY_ID, name: "Awa Diop", type: "individual" },
      },
    ];
    const answer = await transport({}, sent).push({ operations });
    expect(answer.results).toEqual([expect.objectContaining({ op_id: "op-push-1", status: "applied", entity_id: "01CUSTPUSH1" })]);
    expect(answer.conflicts).toEqual([]);
    expect(sent).toEqual([
      {
        url: sim.url + SYNC_APPLY_PATH,
        method: "POST",
        headers: expect.objectContaining({ "Content-Type": "application/json", Authorization: `Bearer ${token}` }),
        body: { operations },
      },
    ]);
  });
});

describe("request errors", () => {
  it("without a token, refuses before sending anything", async () => {
    for (const missing of [null, undefined, ""]) {
      const sent: Sent[] = [];
      const e = await caught(transport({ getToken: async () => missing }, sent).pull(["shops"], "", 1));
      expect(e).toBeInstanceOf(SyncUnauthorizedError);
      expect((e as Error).message).toBe("No access token available for sync");
      expect(sent).toEqual([]);
    }
  });

  it("401 is SyncUnauthorizedError with the status, the URL and the body", async () => {
    const e = await caught(transport({ getToken: () => "acc_unknown" }).pull(["shops"], "", 1));
    expect(e).toBeInstanceOf(SyncUnauthorizedError);
    expect((e as Error).message).toBe(
      `Sync unauthorized (401) at ${sim.url}${SYNC_CHANGES_PATH}?entities=shops&limit=1: ` +
        `{"message":"Jeton d'accès absent, invalide, expiré ou révoqué."}`,
    );
  });

  it.each<[string, () => Promise<unknown>, number, string]>([
    [
      "a push answered 500",
      () => sim.addFault({ path: SYNC_APPLY_PATH, kind: "status", status: 500 }),
      500,
      `Sync request failed (500) at ${"URL"}: {"message":"Erreur simulée"}`,
    ],
    [
      "a body longer than 200 characters, cut to 200",
      () => sim.addFault({ path: SYNC_APPLY_PATH, kind: "status", status: 503, body: { message: "é".repeat(300) } }),
      503,
      `Sync request failed (503) at URL: ${`{"message":"${"é".repeat(300)}"}`.slice(0, 200)}`,
    ],
  ])("%s is SyncHttpError with its status", async (_case, arrange, status, expected) => {
    await arrange();
    const e = await caught(transport().push({ operations: [] }));
    expect(e).toBeInstanceOf(SyncHttpError);
    expect((e as SyncHttpError).status).toBe(status);
    expect((e as Error).message).toBe(expected.replace("URL", sim.url + SYNC_APPLY_PATH));
  });

  it("a refusal of another company's header is an HTTP error too (403)", async () => {
    const e = await caught(transport({ getCompanyId: () => SECOND_COMPANY_ID }).pull(["shops"], "", 1));
    expect(e).toBeInstanceOf(SyncHttpError);
    expect((e as SyncHttpError).status).toBe(403);
  });

  it("a closed port is SyncUnreachableError", async () => {
    const t = transport({ baseUrl: syncBaseUrl(await freePortUrl()) });
    const e = await caught(t.pull(["shops"], "", 1));
    expect(e).toBeInstanceOf(SyncUnreachableError);
    expect((e as Error).message).toMatch(/^Sync server unreachable: .+/);
  });

  it.each([
    ["a pull", (t: SyncTransport) => t.pull(["shops"], "", 1), SYNC_CHANGES_PATH],
    ["a push", (t: SyncTransport) => t.push({ operations: [] }), SYNC_APPLY_PATH],
  ])("%s the platform answers too late is given up as unreachable", async (_case, request, path) => {
    await sim.addFault({ path, kind: "delay", delay_ms: 1500 });
    const e = await caught(request(transport({ timeoutMs: 300 })));
    expect(e).toBeInstanceOf(SyncUnreachableError);
    expect((e as Error).message).toBe("Sync server unreachable: no answer within 300 ms");
  });

  it("an answer whose body stops half way is unreachable, not malformed", async () => {
    const cut = () =>
      new Response(
        new ReadableStream({
          start(c) {
            c.enqueue(new TextEncoder().encode('{"changes":'));
            c.error(new Error("connection reset"));
          },
        }),
        { status: 200 },
      );
    const e = await caught(transport({ fetch: async () => cut() }).pull(["shops"], "", 5));
    expect(e).toBeInstanceOf(SyncUnreachableError);
  });

  // Bodies the simulator never sends: the answer itself is faked.
  it.each<[string, () => Response, string]>([
    ["an empty body", () => new Response(null, { status: 502 }), "Sync request failed (502) at URL"],
    [
      "an unreadable body",
      () =>
        new Response(new ReadableStream({ start: (c) => c.error(new Error("reset")) }), { status: 500 }),
      "Sync request failed (500) at URL",
    ],
  ])("%s leaves the detail without text", async (_case, answer, expected) => {
    const e = await caught(transport({ fetch: async () => answer() }).pull(["shops"], "", 5));
    expect((e as Error).message).toBe(expected.replace("URL", `${sim.url}${SYNC_CHANGES_PATH}?entities=shops&limit=5`));
  });

  it.each([["not JSON"], ["[1,2]"], ["null"]])("a success answer %s is refused as malformed", async (body) => {
    const e = await caught(transport({ fetch: async () => new Response(body, { status: 200 }) }).pull(["shops"], "", 5));
    expect(e).toBeInstanceOf(Error);
    expect(e).not.toBeInstanceOf(SyncHttpError);
    expect(e).not.toBeInstanceOf(SyncUnreachableError);
  });
});
