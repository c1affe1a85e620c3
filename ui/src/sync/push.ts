import { failureText, pushOutcomes } from "./resolve";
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

/** An operation the platform refused, with its reason as the outbox keeps it. */
export interface RefusedOperation {
  operation: OutboxOperation;
  reason: string;
}

/** What a push did: the batches sent, the operations applied and those refused, in claim order. */
export interface PushReport {
  batches: number;
  applied: OutboxOperation[];
  refused: RefusedOperation[];
}

/**
 * Pushes pending operations in claim order, batch after batch, resolving each answer before the
 * next claim. Stops when nothing is pending, after `maxBatches`, or at the first batch the server
 * did not answer in full (the rest stay pending for the next tick).
 */
export async function pushAll(
  transport: PushTransport,
  store: PushStore,
  { batchSize = PUSH_BATCH_SIZE, maxBatches = PUSH_MAX_BATCHES }: PushOptions = {},
): Promise<PushReport> {
  const report: PushReport = { batches: 0, applied: [], refused: [] };
  while (report.batches < maxBatches) {
    const operations = await store.claimOutbox(batchSize);
    if (operations.length === 0) break;
    const response = await transport.push({ operations });
    report.batches += 1;
    const results = Array.isArray(response.results) ? response.results : [];
    const conflicts = Array.isArray(response.conflicts) ? response.conflicts : [];
    await store.resolveOutbox(results, conflicts);
    sortAnswers(operations, results, conflicts, report);
    if (answeredCount(operations, results, conflicts) < operations.length) break;
  }
  return report;
}

// As the outbox resolves them: the first answer for an operation is the one that counts.
function sortAnswers(operations: OutboxOperation[], results: ApplyResult[], conflicts: ApplyConflict[], report: PushReport) {
  const byId = new Map(operations.map((op) => [op.op_id, op]));
  for (const outcome of pushOutcomes(results.filter(isAnswer), conflicts.filter(isAnswer))) {
    const operation = byId.get(outcome.opId);
    if (!operation) continue;
    byId.delete(outcome.opId);
    if (outcome.status === "applied") report.applied.push(operation);
    else report.refused.push({ operation, reason: failureText(outcome) });
  }
}

const isAnswer = (answer: unknown): answer is { op_id: string } =>
  typeof answer === "object" && answer !== null && typeof (answer as { op_id?: unknown }).op_id === "string";

// Counted by op_id: answers that name no operation of the batch (or one twice) must not pass
// for a full answer, or the unanswered operations would be claimed and re-sent batch after batch.
function answeredCount(operations: OutboxOperation[], results: ApplyResult[], conflicts: ApplyConflict[]): number {
  const answered = new Set<unknown>();
  for (const answer of [...results, ...conflicts]) answered.add(answer?.op_id);
  return operations.filter((op) => answered.has(op.op_id)).length;
}
