// For tests that talk to the platform simulator: one per test file (`startSim`), which the
// file may reset and inject faults into freely.
import { spawnSim } from "./platform-sim";

export const DEMO_COMPANY_ID = "cmp_akwa";
export const DEMO_MANAGER_EMAIL = "gerant@akwa.demo";
export const SECOND_COMPANY_ID = "cmp_centre";
export const SECOND_MANAGER_EMAIL = "gerant@centre.demo";
export const SYNC_CHANGES_PATH = "/oauth/connect/sync/changes";
export const SYNC_APPLY_PATH = "/oauth/connect/sync/apply";

/** A fault the simulator applies to the next `times` requests whose path starts with `path`. */
export interface SimFault {
  path: string;
  method?: string;
  times?: number;
  /** status: answer `status` with `body`; delay: wait `delay_ms`; drop: close without answer;
   *  partial: answer only `count` operations of a push, leaving the others unprocessed; lost: apply
   *  every operation of a push but answer only `count`; reject: refuse every operation with
   *  `text`; more: a pull page says has_more. */
  kind: "status" | "delay" | "drop" | "partial" | "lost" | "reject" | "more";
  status?: number;
  body?: unknown;
  delay_ms?: number;
  count?: number;
  text?: string;
}

export interface IssuedToken {
  accessToken: string;
  companyId: string;
  userId: string;
}

export interface SimControl {
  url: string;
  /** A live token of a seeded account ("access" for sync, "embed" for the admin API). */
  issueToken(email?: string, kind?: "access" | "embed"): Promise<IssuedToken>;
  addFault(fault: SimFault): Promise<void>;
  clearFaults(): Promise<void>;
  /** Empties the store and faults; seeds the demo companies again unless told not to. */
  reset(seed?: boolean): Promise<void>;
  /** Writes a record so that it joins the company's change feed. */
  putRecord(companyId: string, entity: string, snapshot: { id: string } & Record<string, unknown>): Promise<void>;
  deleteRecord(companyId: string, entity: string, id: string): Promise<void>;
  records(companyId: string, entity: string): Promise<Record<string, unknown>[]>;
  /** What pushes brought: first copies of operations by entity, and arrivals per op_id. */
  received(): Promise<{ orders: unknown[]; payments: unknown[]; customers: unknown[]; op_ids: Record<string, number> }>;
  /** Whether local ids still queued in later payloads are mapped to the records the server made. */
  setIdTranslation(enabled: boolean): Promise<void>;
  /** Down, the platform drops every request but the control endpoint's, as a cut network would. */
  setNetwork(up: boolean): Promise<void>;
}

export function simControl(url: string): SimControl {
  async function call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(url + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`simulator ${method} ${path}: ${response.status} ${text}`);
    return JSON.parse(text) as T;
  }
  return {
    url,
    async issueToken(email = DEMO_MANAGER_EMAIL, kind = "access") {
      const r = await call<{ access_token: string; company_id: string; user_id: string }>("POST", "/__control/token", {
        email,
        kind,
      });
      return { accessToken: r.access_token, companyId: r.company_id, userId: r.user_id };
    },
    async addFault(fault) {
      await call("POST", "/__control/faults", fault);
    },
    async clearFaults() {
      await call("DELETE", "/__control/faults");
    },
    async reset(seed = true) {
      await call("POST", "/__control/reset", { seed });
    },
    async putRecord(companyId, entity, snapshot) {
      await call("POST", "/__control/records", { company_id: companyId, entity, id: snapshot.id, snapshot });
    },
    async deleteRecord(companyId, entity, id) {
      await call("POST", "/__control/records", { company_id: companyId, entity, id });
    },
    async records(companyId, entity) {
      const query = new URLSearchParams({ company_id: companyId, entity });
      return (await call<{ data: Record<string, unknown>[] }>("GET", `/__control/records?${query.toString()}`)).data;
    },
    received: () => call("GET", "/__control/received"),
    async setIdTranslation(enabled) {
      await call("POST", "/__control/id-translation", { enabled });
    },
    async setNetwork(up) {
      await call("POST", "/__control/network", { up });
    },
  };
}

/** A simulator of this test file's own (with `args`, e.g. "--server-ids"); `stop` it in `afterAll`. */
export async function startSim(args: readonly string[] = []): Promise<SimControl & { stop(): Promise<void> }> {
  const sim = await spawnSim(args);
  return { ...simControl(sim.url), stop: sim.stop };
}
