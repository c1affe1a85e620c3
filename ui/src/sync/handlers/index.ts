export {
  firstText,
  isPresent,
  toAmount,
  toBlankNumber,
  toBlankText,
  toFlag,
  toId,
  toIdList,
  toJsonArray,
  toJsonObject,
  toJsonText,
  toNumber,
  toOwner,
  toText,
} from "./conversions";
export { DEFAULT_PUBLIC_STATUS, discountsHandler } from "./discounts";
export {
  applyChangesPerStatement,
  createEntityHandler,
  isSnapshot,
  type EntityHandler,
  type HandlerContext,
  type HandlerDefinition,
  type Resolved,
  type Snapshot,
} from "./handler";
export { mediaColumns, type MediaColumns } from "./media";
export { orderLines, ordersHandler } from "./orders";
export { productsHandler, reconcileVariants } from "./products";
export { createEntityHandlerRegistry, entityHandlerRegistry, type EntityHandlerRegistry } from "./registry";
export {
  collectionsHandler,
  companiesHandler,
  customersHandler,
  shopsHandler,
  taxesHandler,
  treasuryAccountsHandler,
  usersHandler,
} from "./simple";
export { joinTable, replaceSet, softDelete, syncedTable, upsert, type Row, type SyncedTable } from "./upsert";
