// Customers found on the server while online: fetched through the admin API, kept in the local
// store so that they stay selectable offline, and added to the screen's list.
import { adminRequest, type AdminRequestOptions } from "../../admin/client";
import type { BatchStatement, Database } from "../../bridge";
import type { PosCustomer } from "../cart/types";
import { ONLINE_SEARCH_COUNT } from "./customers";

export type AdminRequest = (path: string, options?: AdminRequestOptions) => Promise<unknown>;

export const CUSTOMER_SEARCH_PATH = "/admin/customers";
export const CUSTOMER_SEARCH_SORT = "last_name,first_name,phone,-orders_count";

type Row = Record<string, unknown>;

/** Trimmed text, or null when missing or blank. */
function text(value: unknown): string | null {
  if (value === null || value === undefined || typeof value === "object") return null;
  const t = String(value).trim();
  return t === "" ? null : t;
}

/** One entry of the server's answer as the till holds it; null for an entry without id. */
export function foundCustomerOf(entry: unknown): PosCustomer | null {
  if (entry === null || typeof entry !== "object" || Array.isArray(entry)) return null;
  const r = entry as Row;
  const id = text(r.id);
  if (id === null) return null;
  const firstName = text(r.first_name);
  const lastName = text(r.last_name);
  const companyName = text(r.company_name);
  const email = text(r.email);
  const phone = text(r.phone);
  const fullName = [firstName, lastName].filter((p) => p !== null).join(" ");
  return {
    id,
    name: companyName ?? (fullName || null) ?? email ?? phone ?? "Client",
    email,
    phone,
    firstName,
    lastName,
    companyName,
    type: text(r.type),
  };
}

/** The server's best `count` matches for the text; rejects with the request's error. */
export async function searchCustomersOnline(
  searchText: string,
  count: number = ONLINE_SEARCH_COUNT,
  request: AdminRequest = adminRequest,
): Promise<PosCustomer[]> {
  const body = await request(CUSTOMER_SEARCH_PATH, {
    params: { page: 1, per_page: count, "filter[search]": searchText, sort: CUSTOMER_SEARCH_SORT },
  });
  const data = body !== null && typeof body === "object" ? (body as Row).data : undefined;
  if (!Array.isArray(data)) return [];
  return data.map(foundCustomerOf).filter((c): c is PosCustomer => c !== null);
}

// A row already here, synced or edited on this device, is never overwritten by a search result.
const KEEP_FOUND_SQL =
  "INSERT INTO customers (id, company_id, first_name, last_name, name, email, phone, company_name, type, " +
  "created_at, updated_at, _server_updated_at, _local_updated_at, _sync_status, _deleted) " +
  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced', 0) ON CONFLICT(id) DO NOTHING";

/** Stores the found customers that are not stored yet, as synced rows of the company. */
export async function keepFoundCustomers(
  db: Database,
  companyId: string,
  records: readonly PosCustomer[],
  now: number = Date.now(),
): Promise<void> {
  const statements: BatchStatement[] = records.map((c) => ({
    query: KEEP_FOUND_SQL,
    values: [
      c.id, companyId, c.firstName ?? null, c.lastName ?? null, c.name, c.email, c.phone,
      c.companyName ?? null, c.type ?? null, now, now, now, now,
    ],
  }));
  await db.executeBatch(statements);
}

/** The screen's customers followed by the found ones it does not hold yet; the same list when there are none. */
export function mergeFound(screenCustomers: PosCustomer[], found: readonly PosCustomer[]): PosCustomer[] {
  const ids = new Set(screenCustomers.map((c) => c.id));
  const merged = [...screenCustomers];
  for (const c of found) {
    if (ids.has(c.id)) continue;
    ids.add(c.id);
    merged.push(c);
  }
  return merged.length === screenCustomers.length ? screenCustomers : merged;
}
