// The admin API client against a platform simulator of this file's own.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "../bridge";
import { authStore } from "../auth";
import { API_URL } from "../lib/config";
import { recordingFetch, type SentRequest as Sent } from "../test/recordingFetch";
import { DEMO_COMPANY_ID, startSim } from "../test/sim";
import {
  adminRequest,
  AdminApiError,
  createAdminClient,
  EMBED_TOKEN_TTL_MS,
  type AdminClientOptions,
  type EmbedCredentials,
} from "./client";

let sim: Awaited<ReturnType<typeof startSim>>;
let embed: EmbedCredentials;

beforeAll(async () => {
  sim = await startSim();
});
afterAll(() => sim?.stop());
beforeEach(async () => {
  await sim.reset();
  const issued = await sim.issueToken(undefined, "embed");
  embed = { accessToken: issued.accessToken, companyId: issued.companyId };
});

/** A token source whose answers the test scripts; each call is counted. */
function tokens(...answers: (EmbedCredentials | (() => Promise<EmbedCredentials>))[]) {
  const source = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift()! : answers[0]!;
    return typeof next === "function" ? next() : next;
  });
  return source;
}

function client(options: Partial<AdminClientOptions> = {}, sent: Sent[] = []) {
  return createAdminClient({ apiUrl: sim.url, fetchEmbedToken: tokens(embed), fetch: recordingFetch(sent), ...options });
}

const caught = (p: Promise<unknown>) => p.then(() => { throw new Error("resolved"); }, (e: unknown) => e);

describe("requests", () => {
  it("GET with the query, the token, the company, and the parsed answer", async () => {
    const sent: Sent[] = [];
    const answer = await client({}, sent).request<{ data: { name: string }[]; meta: { per_page: number } }>(
      "/admin/customers",
      { params: { page: 1, per_page: 2, sort: "name", "filter[search]": undefined, archived: null } },
    );
    expect(answer.data).toHaveLength(2);
    expect(answer.meta.per_page).toBe(2);
    expect(sent).toEqual([
      {
        url: `${sim.url}/2023-11/admin/customers?page=1&per_page=2&sort=name`,
        method: "GET",
        headers: { Authorization: `Bearer ${embed.accessToken}`, Accept: "application/json", "X-Company": DEMO_COMPANY_ID },
        body: undefined,
      },
    ]);
  });

  it("lists go as name[] entries in order, after the params before them", async () => {
    const sent: Sent[] = [];
    await client({}, sent).request("/admin/customers", { params: { page: 1, ids: ["a", "b"], flag: true } });
    expect(new URL(sent[0]!.url).search).toBe("?page=1&ids%5B%5D=a&ids%5B%5D=b&flag=true");
  });

  it("POST sends the body as JSON with its content type and returns the created record", async () => {
    const sent: Sent[] = [];
    const body = { treasury_account_id: "tra_caisse_akwa", balance_start: 0 };
    const answer = await client({}, sent).request<{ session: { status: string } }>("/admin/cash-register-sessions", {
      method: "POST",
      body,
    });
    expect(answer.session.status).toBe("open");
    expect(sent[0]).toMatchObject({ method: "POST", headers: { "Content-Type": "application/json" }, body });
  });

  it("a failure carries the body's message, the status and the body", async () => {
    const e = await caught(client().request("/admin/customers", { params: { per_page: 1000 } }));
    expect(e).toBeInstanceOf(AdminApiError);
    expect(e).toMatchObject({
      name: "AdminApiError",
      message: "Le paramètre per_page doit être un entier entre 1 et 100.",
      status: 422,
      body: { message: "Le paramètre per_page doit être un entier entre 1 et 100." },
    });
  });

  // Bodies the simulator never sends: the answer itself is faked.
  it.each<[string, () => Response, { ok: unknown } | { error: object }]>([
    ["a text body is returned as text", () => new Response("pong", { status: 200 }), { ok: "pong" }],
    ["an empty body gives null", () => new Response(null, { status: 204 }), { ok: null }],
    [
      "an error with a text body keeps it and says the status",
      () => new Response("Bad gateway", { status: 502 }),
      { error: { message: "Requête échouée (502)", status: 502, body: "Bad gateway" } },
    ],
    [
      "an error whose message is not text says it as text",
      () => Response.json({ message: 42 }, { status: 400 }),
      { error: { message: "42", status: 400 } },
    ],
    [
      "an error with a list body says the status",
      () => Response.json(["x"], { status: 409 }),
      { error: { message: "Requête échouée (409)", body: ["x"] } },
    ],
  ])("%s", async (_case, response, expected) => {
    const c = client({ fetch: async () => response() });
    if ("ok" in expected) await expect(c.request("/admin/x")).resolves.toEqual(expected.ok);
    else expect(await caught(c.request("/admin/x"))).toMatchObject({ name: "AdminApiError", ...expected.error });
  });

  it("a request that cannot be sent raises the fetch error unchanged", async () => {
    const refused = new TypeError("fetch failed");
    expect(await caught(client({ fetch: async () => Promise.reject(refused) }).request("/admin/x"))).toBe(refused);
  });

  it("a platform that never answers is given up after the time-out, not waited for", async () => {
    await sim.addFault({ path: "/2023-11/admin/cash-register-sessions/active", kind: "delay", delay_ms: 5000 });
    const error = await caught(client({ timeoutMs: 200 }).request("/admin/cash-register-sessions/active"));
    expect(error).toMatchObject({ name: "TimeoutError" });
    expect(error).not.toBeInstanceOf(AdminApiError);
  });
});

describe("401", () => {
  it("fetches a new token (forced) and sends the same request once more", async () => {
    const sent: Sent[] = [];
    const source = tokens({ accessToken: "emb_revoked", companyId: DEMO_COMPANY_ID }, embed);
    const c = client({ fetchEmbedToken: source }, sent);
    const body = { treasury_account_id: "tra_caisse_akwa", balance_start: 0 };
    await expect(c.request("/admin/cash-register-sessions", { method: "POST", body })).resolves.toMatchObject({
      session: { status: "open" },
    });
    expect(source).toHaveBeenCalledTimes(2);
    expect(sent.map((s) => [s.method, s.url, s.headers.Authorization, s.body])).toEqual([
      ["POST", `${sim.url}/2023-11/admin/cash-register-sessions`, "Bearer emb_revoked", body],
      ["POST", `${sim.url}/2023-11/admin/cash-register-sessions`, `Bearer ${embed.accessToken}`, body],
    ]);
    // The fresh token is the one kept.
    await c.request("/admin/customers");
    expect(source).toHaveBeenCalledTimes(2);
  });

  it.each<[string, unknown, string]>([
    ["with the body's message", { message: "Jeton expiré." }, "Jeton expiré."],
    ["without a message", {}, "Requête échouée (401)"],
  ])("a second 401 is final: AdminApiError %s", async (_case, body, message) => {
    await sim.addFault({ path: "/2023-11/admin/customers", kind: "status", status: 401, body, times: 3 });
    const sent: Sent[] = [];
    const source = tokens(embed);
    const e = await caught(client({ fetchEmbedToken: source }, sent).request("/admin/customers"));
    expect(e).toMatchObject({ name: "AdminApiError", message, status: 401, body });
    expect(sent).toHaveLength(2);
    expect(source).toHaveBeenCalledTimes(2);
  });
});

describe("token cache", () => {
  it("reuses the token for 3 hours, then asks again", async () => {
    let now = 1_000_000;
    const source = tokens(embed);
    const c = client({ fetchEmbedToken: source, now: () => now });
    await c.request("/admin/customers");
    now += EMBED_TOKEN_TTL_MS - 1;
    await c.request("/admin/customers");
    expect(source).toHaveBeenCalledTimes(1);
    now += 1;
    await c.request("/admin/customers");
    expect(source).toHaveBeenCalledTimes(2);
  });

  it("concurrent callers share one token fetch", async () => {
    let release!: (t: EmbedCredentials) => void;
    const source = tokens(() => new Promise((done) => (release = done)), embed);
    const c = client({ fetchEmbedToken: source });
    const requests = [c.request("/admin/customers"), c.request("/admin/cash-register-sessions/active"), c.request("/admin/customers")];
    await vi.waitFor(() => expect(source).toHaveBeenCalledTimes(1));
    release(embed);
    await Promise.all(requests);
    expect(source).toHaveBeenCalledTimes(1);
  });

  it("forced refreshes of concurrent 401s share one token fetch", async () => {
    let release!: (t: EmbedCredentials) => void;
    const stale = { accessToken: "emb_stale", companyId: DEMO_COMPANY_ID };
    const source = tokens(stale, () => new Promise((done) => (release = done)), embed);
    const sent: Sent[] = [];
    const real = recordingFetch(sent);
    // The stale token's 401 is answered on the spot, as the simulator would, so that both
    // requests are surely waiting on the refresh before it completes.
    const c = client({
      fetchEmbedToken: source,
      fetch: async (input, init) => {
        if ((init?.headers as Record<string, string>).Authorization !== "Bearer emb_stale") return real(input, init);
        sent.push({ url: input, headers: { ...(init?.headers as Record<string, string>) } });
        return Response.json({ message: "Jeton d'accès invalide ou expiré." }, { status: 401 });
      },
    });
    const requests = [c.request("/admin/customers"), c.request("/admin/customers")];
    await vi.waitFor(() => expect(source).toHaveBeenCalledTimes(2));
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    for (let i = 0; i < 5; i++) await new Promise((done) => setImmediate(done));
    release(embed);
    await Promise.all(requests);
    expect(source).toHaveBeenCalledTimes(2);
    expect(sent.map((s) => s.headers.Authorization)).toEqual([
      "Bearer emb_stale",
      "Bearer emb_stale",
      `Bearer ${embed.accessToken}`,
      `Bearer ${embed.accessToken}`,
    ]);
  });

  it("a failing token command fails the request with its text and is not cached", async () => {
    const source = tokens(() => Promise.reject("Session introuvable — reconnectez-vous."), embed);
    const c = client({ fetchEmbedToken: source });
    expect(await caught(c.request("/admin/customers"))).toBe("Session introuvable — reconnectez-vous.");
    await expect(c.request("/admin/customers")).resolves.toMatchObject({ data: expect.any(Array) });
    expect(source).toHaveBeenCalledTimes(2);
  });

  it("clearToken forgets the token, and a fetch under way no longer fills the cache", async () => {
    let release!: (t: EmbedCredentials) => void;
    const source = tokens(() => new Promise((done) => (release = done)), embed);
    const c = client({ fetchEmbedToken: source });
    const first = c.request("/admin/customers");
    await vi.waitFor(() => expect(source).toHaveBeenCalledTimes(1));
    c.clearToken();
    release(embed);
    await first;
    await c.request("/admin/customers");
    expect(source).toHaveBeenCalledTimes(2);
    await c.request("/admin/customers");
    expect(source).toHaveBeenCalledTimes(2);
  });
});

describe("the application's client", () => {
  it("takes the host's embedded token for the configured API, and a new one after a company switch", async () => {
    const invoked: [string, Record<string, unknown>][] = [];
    const host: Transport = {
      async invoke(cmd, args) {
        invoked.push([cmd, args]);
        if (cmd !== "auth_embed_token") throw `unexpected ${cmd}`;
        return { accessToken: `emb_${invoked.length}`, companyId: String(authStore.getState().user?.company?.id) };
      },
    };
    setTransport(host);
    const fetched: Sent[] = [];
    // The API address is the configured one, not this file's simulator: the webview's fetch is faked.
    vi.stubGlobal("fetch", async (input: string, init?: RequestInit) => {
      fetched.push({ url: input, headers: { ...(init?.headers as Record<string, string>) } });
      return Response.json({ data: [] });
    });
    try {
      authStore.getState().setAuthenticated({ company: { id: "co-1" } });
      await adminRequest("/admin/customers", { params: { page: 2 } });
      await adminRequest("/admin/customers");
      authStore.getState().setAuthenticated({ company: { id: "co-2" } });
      await adminRequest("/admin/customers");
      expect(invoked).toEqual([
        ["auth_embed_token", { apiUrl: API_URL }],
        ["auth_embed_token", { apiUrl: API_URL }],
      ]);
      expect(fetched.map((f) => [f.url, f.headers.Authorization, f.headers["X-Company"]])).toEqual([
        [`${API_URL}/2023-11/admin/customers?page=2`, "Bearer emb_1", "co-1"],
        [`${API_URL}/2023-11/admin/customers`, "Bearer emb_1", "co-1"],
        [`${API_URL}/2023-11/admin/customers`, "Bearer emb_2", "co-2"],
      ]);
    } finally {
      vi.unstubAllGlobals();
      authStore.getState().setAnonymous();
    }
  });
});
