// Entities that are one row each, with no follow-up beyond the collections' memberships.
// Each is a table of column → conversion of the snapshot field of the same name; the column
// list of the upsert is derived from it, so a column is named once.
import type { SqlValue } from "../../bridge";
import type { Statement } from "../types";
import {
  firstText,
  toBlankNumber,
  toBlankText,
  toFlag,
  toJsonArray,
  toJsonObject,
  toNumber,
  toOwner,
  toText,
} from "./conversions";
import { createEntityHandler, type EntityHandler, type Snapshot } from "./handler";
import { syncedTable } from "./upsert";

/** Converts the snapshot's field of the column's name; the snapshot is there for fallbacks. */
type Field = (value: unknown, snapshot: Snapshot) => SqlValue;

function oneRowHandler(
  entity: string,
  fields: Record<string, Field>,
  afterDelete?: (id: string) => Statement[],
): EntityHandler {
  const columns = Object.keys(fields);
  return createEntityHandler({
    entity,
    table: syncedTable(entity, ["id", ...columns]),
    map: (s, id) => {
      const row: Record<string, SqlValue> = { id };
      for (const column of columns) row[column] = fields[column]!(s[column], s);
      return row;
    },
    afterDelete,
  });
}

const timestamps = { created_at: toNumber, updated_at: toNumber };

// Mirrored verbatim: the point of sale reads its flags and settings from these documents.
export const companiesHandler = oneRowHandler("companies", {
  name: toText,
  currency_code: toText,
  currency_name: toText,
  description: toText,
  type: toText,
  handle: toText,
  company_code: toText,
  logo_url: toText,
  variables: toJsonObject,
  settings: toJsonObject,
  ...timestamps,
});

// Permissions that are not a list give NULL, which the point of sale reads as unrestricted.
export const usersHandler = oneRowHandler("users", {
  company_id: toOwner,
  first_name: toText,
  last_name: toText,
  name: toText,
  email: toText,
  phone: toText,
  role: toText,
  permissions: toJsonArray,
  ...timestamps,
});

export const shopsHandler = oneRowHandler("shops", {
  company_id: toOwner,
  name: toText,
  slug: toText,
  description: toText,
  currency_code: toText,
  currency_name: toText,
  ...timestamps,
});

export const treasuryAccountsHandler = oneRowHandler("treasury_accounts", {
  company_id: toOwner,
  shop_id: toBlankText,
  // The label is shown at checkout: an empty one falls back to the name.
  label: (_, s) => firstText(s.label, s.name) ?? "",
  type: toBlankText,
  accounting_account_code: toBlankText,
  currency_code: toBlankText,
  created_at: toBlankNumber,
  updated_at: toBlankNumber,
});

export const taxesHandler = oneRowHandler("taxes", {
  company_id: toOwner,
  name: toText,
  code: toText,
  rate: toNumber,
  fixed_amount: toNumber,
  is_active: toFlag,
  tax_order: toNumber,
  is_withholding: toFlag,
  ...timestamps,
});

// A deleted collection leaves no product pointing at it; the products keep their own rows.
export const collectionsHandler = oneRowHandler(
  "collections",
  {
    company_id: toOwner,
    title: toText,
    handle: toText,
    parent_collection_id: toText,
    image_url: toText,
    ...timestamps,
  },
  (id) => [{ query: "DELETE FROM product_collections WHERE collection_id = ?", values: [id] }],
);

// The server's snapshot wins over a local pending edit of the same customer.
export const customersHandler = oneRowHandler("customers", {
  company_id: toOwner,
  first_name: toText,
  last_name: toText,
  name: toText,
  email: toText,
  phone: toText,
  company_name: toText,
  type: toText,
  ...timestamps,
});
