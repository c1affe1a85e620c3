import type { PushBody } from "./transport";
import type { ApplyConflict, ApplyResult, OutboxOperation, PushResponse } from "./types";

export const PUSH_BATCH_SIZE = 50;
export const PUSH_MAX_BATCHES = 1000;

export interface PushTransport {
  push(body: PushBody): Promise<PushResponse>;
}

export interface PushStore {
  claimOutbox(limit: number): Promise<OutboxOperation[]>;
  resolveOutbox(results: ApplyResult[], conflicts: ApplyConflict[]): Promise<void>;
}

export interface PushOptions {
  batchSize?: number;
  maxBatches?: number;
}

/**
 * Pushes pending operations in claim order, batch after batch, resolving each answer before the
 * next claim. Stops when nothing is pending, after `maxBatches`, or at the first batch the server
 * did not answer in full (the rest stay pending for the next tick). Returns the batches sent.
 */
export async function pushAll(
  transport: PushTransport,
  store: PushStore,
  { batchSize = PUSH_BATCH_SIZE, maxBatches = PUSH_MAX_BATCHES }: PushOptions = {},
): Promise<number> {
  let sent = 0;
  while (sent < maxBatches) {
    const operations = await store.claimOutbox(batchSize);
    if (operations.length === 0) break;
    const response = await transport.push({ operations });
    sent += 1;
    const results = Array.isArray(response.results) ? response.results : [];
    const conflicts = Array.isArray(response.conflicts) ? response.conflicts : [];
    await store.resolveOutbox(results, conflicts);
    if (answeredCount(operations, results, conflicts) < operations.length) break;
  }
  return sent;
}

// Counted by op_id: answers that name no operation of the batch (or one twice) must not pass
// for a full answer, or the unanswered operations would be claimed and re-sent batch after batch.
function answeredCount(operations: OutboxOperation[], results: ApplyResult[], conflicts: ApplyConflict[]): number {
  const answered = new Set<unknown>();
  for (const answer of [...results, ...conflicts]) answered.add(answer?.op_id);
  return operations.filter((op) => answered.has(op.op_id)).length;
}
