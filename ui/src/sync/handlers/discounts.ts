import { toFlag, toIdList, toNumber, toOwner, toText } from "./conversions";
import { createEntityHandler, type EntityHandler } from "./handler";
import { joinTable, replaceSet, syncedTable } from "./upsert";

const discountsTable = syncedTable("discounts", [
  "id",
  "company_id",
  "code",
  "title",
  "description",
  "discount_type",
  "discount_value",
  "requirement_type",
  "requirement_value",
  "active",
  "public_status",
  "application_strategy",
  "start_date",
  "end_date",
  "created_at",
  "updated_at",
] as const);

const discountShops = joinTable("discount_shops", "discount_id", "shop_id");

/** The column's own default, also for a snapshot without it: NULL would fail the page at every pull. */
export const DEFAULT_PUBLIC_STATUS = "published";

// An empty shop set means the discount is valid in every shop.
export const discountsHandler: EntityHandler = createEntityHandler({
  entity: "discounts",
  table: discountsTable,
  map: (s, id) => ({
    id,
    company_id: toOwner(s.company_id),
    code: toText(s.code),
    title: toText(s.title),
    description: toText(s.description),
    discount_type: toText(s.discount_type),
    discount_value: toNumber(s.discount_value),
    requirement_type: toText(s.requirement_type),
    requirement_value: toNumber(s.requirement_value),
    active: toFlag(s.active),
    public_status: toText(s.public_status) ?? DEFAULT_PUBLIC_STATUS,
    application_strategy: toText(s.application_strategy),
    start_date: toNumber(s.start_date),
    end_date: toNumber(s.end_date),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
  afterUpsert: (row, s) => replaceSet(discountShops, row.id as string, toIdList(s.shop_ids)),
  afterDelete: (id) => [{ query: discountShops.deleteSql, values: [id] }],
});
