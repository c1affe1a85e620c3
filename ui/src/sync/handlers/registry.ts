import { discountsHandler } from "./discounts";
import type { EntityHandler } from "./handler";
import { ordersHandler } from "./orders";
import { productsHandler } from "./products";
import {
  collectionsHandler,
  companiesHandler,
  customersHandler,
  shopsHandler,
  taxesHandler,
  treasuryAccountsHandler,
  usersHandler,
} from "./simple";

export interface EntityHandlerRegistry {
  readonly handlers: readonly EntityHandler[];
  /** The entity names, in pull order. */
  readonly entities: readonly string[];
  find(entity: string): EntityHandler | undefined;
}

export function createEntityHandlerRegistry(handlers: readonly EntityHandler[]): EntityHandlerRegistry {
  const byEntity = new Map(handlers.map((h) => [h.entity, h]));
  return {
    handlers,
    entities: handlers.map((h) => h.entity),
    find: (entity) => byEntity.get(entity),
  };
}

/**
 * Also the pull order: reference data first, then what refers to it. Payments have no handler:
 * they are pushed, never pulled.
 */
export const entityHandlerRegistry: EntityHandlerRegistry = createEntityHandlerRegistry([
  companiesHandler,
  usersHandler,
  shopsHandler,
  treasuryAccountsHandler,
  taxesHandler,
  discountsHandler,
  collectionsHandler,
  productsHandler,
  customersHandler,
  ordersHandler,
]);
