// Storing a sale: the counter value is taken first and committed on its own, then the order,
// lines, stock, payments, their queued operations and their fiscal journal records go in one
// transaction, so a failure leaves either the whole sale or nothing of it.
import type { BatchStatement, Database } from "../../bridge/database";
import { newUuidV7, posDeviceCode, secureRandomBytes, ulid, type RandomBytes } from "../ids";
import { saleJournalStatements } from "./saleRecord";
import { saleStatements, type SaleContent, type SaleIds } from "./saleStatements";
import type { SaleResult } from "./types";

export const SALE_FAILED_MESSAGE = "Impossible d'enregistrer la vente.";

/**
 * The company's next sale number on this device, committed before it is used: a value taken is
 * never handed out again, even when the sale that took it fails.
 */
export async function nextCounterValue(db: Database, companyId: string): Promise<number> {
  const rows = await db.select<{ current_value: number | null }[]>(
    "SELECT current_value FROM pos_counters WHERE company_id = ?",
    [companyId],
  );
  const value = Number(rows[0]?.current_value ?? 0) + 1;
  await db.execute(
    "INSERT INTO pos_counters (company_id, current_value) VALUES (?, ?) " +
      "ON CONFLICT(company_id) DO UPDATE SET current_value = excluded.current_value",
    [companyId, value],
  );
  return value;
}

export interface SaleInput extends SaleContent {
  /** Written in the sale's own transaction (the emptied active cart), so a crash cannot keep one without the other. */
  alsoWrite?: readonly BatchStatement[];
}

/** Seams for tests; each defaults to the real one. */
export interface SaleDeps {
  now?: () => number;
  random?: RandomBytes;
  newUuid?: () => string;
  deviceCode?: () => string;
}

/** Order id = ULID of T, payment i = ULID of T + i; lines and operations get UUID v7. */
export function saleIds(
  time: number,
  lineCount: number,
  tenderCount: number,
  random: RandomBytes = secureRandomBytes,
  newUuid: () => string = newUuidV7,
): SaleIds {
  const paymentIds = Array.from({ length: tenderCount }, (_, i) => ulid(time + i + 1, random));
  return {
    orderId: ulid(time, random),
    orderOpId: newUuid(),
    lineIds: Array.from({ length: lineCount }, () => newUuid()),
    paymentIds,
    paymentOpIds: paymentIds.map(() => newUuid()),
  };
}

export async function createSale(db: Database, input: SaleInput, deps: SaleDeps = {}): Promise<SaleResult> {
  const { cart } = input;
  // The screen only checks out a cart with a shop and lines; anything else is a caller's bug.
  if (cart.shopId === "" || cart.items.length === 0) throw new Error(SALE_FAILED_MESSAGE);
  const time = (deps.now ?? Date.now)();
  const ids = saleIds(time, cart.items.length, input.tenders.length, deps.random, deps.newUuid);
  const deviceCode = (deps.deviceCode ?? (() => posDeviceCode()))();
  const counter = await nextCounterValue(db, input.companyId);
  const statementsInput = { ...input, deviceCode, counter, time, ids };
  const sale = saleStatements(statementsInput);
  await db.executeBatch([...sale.statements, ...saleJournalStatements(statementsInput, sale), ...(input.alsoWrite ?? [])]);
  return { id: ids.orderId, reference: sale.reference };
}
