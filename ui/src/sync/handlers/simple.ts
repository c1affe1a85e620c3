// Entities that are one row each, with no follow-up beyond the collections' memberships.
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
import { createEntityHandler, type EntityHandler } from "./handler";
import { syncedTable } from "./upsert";

const companiesTable = syncedTable("companies", [
  "id",
  "name",
  "currency_code",
  "currency_name",
  "description",
  "type",
  "handle",
  "company_code",
  "logo_url",
  "variables",
  "settings",
  "created_at",
  "updated_at",
] as const);

// Mirrored verbatim: the point of sale reads its flags and settings from these documents.
export const companiesHandler: EntityHandler = createEntityHandler({
  entity: "companies",
  table: companiesTable,
  map: (s, id) => ({
    id,
    name: toText(s.name),
    currency_code: toText(s.currency_code),
    currency_name: toText(s.currency_name),
    description: toText(s.description),
    type: toText(s.type),
    handle: toText(s.handle),
    company_code: toText(s.company_code),
    logo_url: toText(s.logo_url),
    variables: toJsonObject(s.variables),
    settings: toJsonObject(s.settings),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
});

const usersTable = syncedTable("users", [
  "id",
  "company_id",
  "first_name",
  "last_name",
  "name",
  "email",
  "phone",
  "role",
  "permissions",
  "created_at",
  "updated_at",
] as const);

// Permissions that are not a list give NULL, which the point of sale reads as unrestricted.
export const usersHandler: EntityHandler = createEntityHandler({
  entity: "users",
  table: usersTable,
  map: (s, id) => ({
    id,
    company_id: toOwner(s.company_id),
    first_name: toText(s.first_name),
    last_name: toText(s.last_name),
    name: toText(s.name),
    email: toText(s.email),
    phone: toText(s.phone),
    role: toText(s.role),
    permissions: toJsonArray(s.permissions),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
});

const shopsTable = syncedTable("shops", [
  "id",
  "company_id",
  "name",
  "slug",
  "description",
  "currency_code",
  "currency_name",
  "created_at",
  "updated_at",
] as const);

export const shopsHandler: EntityHandler = createEntityHandler({
  entity: "shops",
  table: shopsTable,
  map: (s, id) => ({
    id,
    company_id: toOwner(s.company_id),
    name: toText(s.name),
    slug: toText(s.slug),
    description: toText(s.description),
    currency_code: toText(s.currency_code),
    currency_name: toText(s.currency_name),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
});

const treasuryAccountsTable = syncedTable("treasury_accounts", [
  "id",
  "company_id",
  "shop_id",
  "label",
  "type",
  "accounting_account_code",
  "currency_code",
  "created_at",
  "updated_at",
] as const);

export const treasuryAccountsHandler: EntityHandler = createEntityHandler({
  entity: "treasury_accounts",
  table: treasuryAccountsTable,
  map: (s, id) => ({
    id,
    company_id: toOwner(s.company_id),
    shop_id: toBlankText(s.shop_id),
    // The label is shown at checkout: an empty one falls back to the name.
    label: firstText(s.label, s.name) ?? "",
    type: toBlankText(s.type),
    accounting_account_code: toBlankText(s.accounting_account_code),
    currency_code: toBlankText(s.currency_code),
    created_at: toBlankNumber(s.created_at),
    updated_at: toBlankNumber(s.updated_at),
  }),
});

const taxesTable = syncedTable("taxes", [
  "id",
  "company_id",
  "name",
  "code",
  "rate",
  "fixed_amount",
  "is_active",
  "tax_order",
  "is_withholding",
  "created_at",
  "updated_at",
] as const);

export const taxesHandler: EntityHandler = createEntityHandler({
  entity: "taxes",
  table: taxesTable,
  map: (s, id) => ({
    id,
    company_id: toOwner(s.company_id),
    name: toText(s.name),
    code: toText(s.code),
    rate: toNumber(s.rate),
    fixed_amount: toNumber(s.fixed_amount),
    is_active: toFlag(s.is_active),
    tax_order: toNumber(s.tax_order),
    is_withholding: toFlag(s.is_withholding),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
});

const collectionsTable = syncedTable("collections", [
  "id",
  "company_id",
  "title",
  "handle",
  "parent_collection_id",
  "image_url",
  "created_at",
  "updated_at",
] as const);

// A deleted collection leaves no product pointing at it; the products keep their own rows.
export const collectionsHandler: EntityHandler = createEntityHandler({
  entity: "collections",
  table: collectionsTable,
  map: (s, id) => ({
    id,
    company_id: toOwner(s.company_id),
    title: toText(s.title),
    handle: toText(s.handle),
    parent_collection_id: toText(s.parent_collection_id),
    image_url: toText(s.image_url),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
  afterDelete: (id) => [{ query: "DELETE FROM product_collections WHERE collection_id = ?", values: [id] }],
});

const customersTable = syncedTable("customers", [
  "id",
  "company_id",
  "first_name",
  "last_name",
  "name",
  "email",
  "phone",
  "company_name",
  "type",
  "created_at",
  "updated_at",
] as const);

// The server's snapshot wins over a local pending edit of the same customer.
export const customersHandler: EntityHandler = createEntityHandler({
  entity: "customers",
  table: customersTable,
  map: (s, id) => ({
    id,
    company_id: toOwner(s.company_id),
    first_name: toText(s.first_name),
    last_name: toText(s.last_name),
    name: toText(s.name),
    email: toText(s.email),
    phone: toText(s.phone),
    company_name: toText(s.company_name),
    type: toText(s.type),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
});
