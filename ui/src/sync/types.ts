// Shapes exchanged with the platform's sync endpoints and between the sync modules.
import type { BatchStatement } from "../bridge/database";

/** One pulled change. A non-delete without snapshot is ignored. */
export interface ChangeRecord {
  entity_id: string;
  op_type: string;
  snapshot?: Record<string, unknown> | null;
  changed_at?: number | string | null;
}

export interface PullResponse {
  changes?: Record<string, ChangeRecord[] | undefined>;
  next_cursor?: string | null;
  has_more?: boolean;
}

/** A queued local mutation, exactly as it is pushed. */
export interface OutboxOperation {
  op_id: string;
  entity: string;
  entity_id: string;
  op_type: string;
  base_version: number | null;
  payload?: Record<string, unknown>;
}

/** An `_outbox` row as stored: the payload is JSON text. */
export type StoredOutboxOperation = Omit<OutboxOperation, "payload"> & { payload: string | null };

/** The entities the point of sale creates and pushes; each has a table of the same name. */
export const PUSHED_ENTITIES = ["customers", "orders", "payments"] as const;
export type PushedEntity = (typeof PUSHED_ENTITIES)[number];

export function isPushedEntity(entity: string): entity is PushedEntity {
  return (PUSHED_ENTITIES as readonly string[]).includes(entity);
}

export interface ApplyResult {
  op_id: string;
  status: string;
  entity_id?: string | null;
  version?: number | null;
  server_payload?: Record<string, unknown> | null;
  error?: string | null;
}

export interface ApplyConflict {
  op_id: string;
  server_payload?: Record<string, unknown> | null;
  reason?: string | null;
}

export interface PushResponse {
  results?: ApplyResult[];
  conflicts?: ApplyConflict[];
}

/** One SQL statement with its "?" values; a handler's list runs in order as one transaction. */
export type Statement = BatchStatement;
