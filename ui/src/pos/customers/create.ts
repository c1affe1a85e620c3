// A customer created at the till: usable at once, queued for the server through the outbox.
import type { Database } from "../../bridge";
import { createOperation, type CustomerPayload } from "../../sync/outbox";
import { newUuidV7, secureRandomBytes, ulid, type RandomBytes } from "../ids";
import type { PosCustomer } from "../cart/types";
import { canAddCustomer } from "./customers";

export const CUSTOMER_CREATE_FAILED = "Impossible d'ajouter le client.";

export const customerAddedMessage = (name: string): string => `${name} ajouté hors ligne.`;

export interface NewCustomer {
  name: string;
  email: string;
  phone: string;
}

const CUSTOMER_SQL =
  "INSERT INTO customers (id, company_id, name, email, phone, type, created_at, updated_at, _local_updated_at, " +
  "_sync_status, _deleted) VALUES (?, ?, ?, ?, ?, 'individual', ?, ?, ?, 'pending', 0)";

const optional = (value: string): string | null => (value.trim() === "" ? null : value.trim());

/**
 * Writes the queued operation and the row in one transaction, so that neither exists without the
 * other. Rejects with the database's error, or CUSTOMER_CREATE_FAILED for a blank name.
 */
export async function createCustomer(
  db: Database,
  companyId: string,
  fields: NewCustomer,
  now: number = Date.now(),
  random: RandomBytes = secureRandomBytes,
): Promise<PosCustomer> {
  if (!canAddCustomer(fields.name)) throw new Error(CUSTOMER_CREATE_FAILED);
  const customer: PosCustomer = {
    id: ulid(now, random),
    name: fields.name.trim(),
    email: optional(fields.email),
    phone: optional(fields.phone),
  };
  const payload: CustomerPayload = {
    id: customer.id,
    company_id: companyId,
    name: customer.name,
    email: customer.email,
    phone: customer.phone,
    type: "individual",
  };
  await db.executeBatch([
    createOperation(newUuidV7(), "customers", customer.id, payload, now),
    {
      query: CUSTOMER_SQL,
      values: [customer.id, companyId, customer.name, customer.email, customer.phone, now, now, now],
    },
  ]);
  return customer;
}
