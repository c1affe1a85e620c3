import type { Statement } from "../types";
import {
  firstText,
  toFlag,
  toId,
  toIdList,
  toJsonArray,
  toJsonObject,
  toJsonText,
  toNumber,
  toText,
} from "./conversions";
import { createEntityHandler, isSnapshot, type EntityHandler, type Snapshot } from "./handler";
import { mediaColumns } from "./media";
import { joinTable, replaceSet, syncedTable, upsert } from "./upsert";

const productsTable = syncedTable("products", [
  "id",
  "shop_id",
  "title",
  "description",
  "type",
  "price",
  "currency",
  "sku",
  "barcode",
  "image_url",
  "image_fallback_url",
  "image_version",
  "menus",
  "is_active",
  "created_at",
  "updated_at",
] as const);

const variantsTable = syncedTable("product_variants", [
  "id",
  "product_id",
  "company_id",
  "title",
  "price",
  "sku",
  "barcode",
  "image_url",
  "image_fallback_url",
  "image_version",
  "options",
  "follow_stock",
  "stock_quantity",
  "quantity_alert",
  "position",
  "service",
  "created_at",
  "updated_at",
] as const);

const productShops = joinTable("product_shops", "product_id", "shop_id");
const productCollections = joinTable("product_collections", "product_id", "collection_id");

const SOFT_DELETE_VARIANTS = "UPDATE product_variants SET _deleted = 1, _sync_status = 'synced' WHERE product_id = ?";
const SOFT_DELETE_LIVE_VARIANTS = `${SOFT_DELETE_VARIANTS} AND _deleted = 0`;

function variantRow(v: Snapshot, productId: string) {
  return {
    id: toId(v.id),
    // A variant listed without its owner belongs to the product that lists it.
    product_id: firstText(v.product_id) ?? productId,
    company_id: toText(v.company_id),
    title: toText(v.title),
    price: toNumber(v.price),
    sku: toText(v.sku),
    barcode: toText(v.barcode),
    ...mediaColumns(v),
    options: toJsonText(v.options),
    follow_stock: toFlag(v.follow_stock),
    stock_quantity: toNumber(v.stock_quantity),
    quantity_alert: toNumber(v.quantity_alert),
    position: toNumber(v.position),
    service: toJsonObject(v.service),
    created_at: toNumber(v.created_at),
    updated_at: toNumber(v.updated_at),
  };
}

/**
 * Upserts the listed variants, then soft-deletes the product's live variants that the list no
 * longer has (all of them for an empty list): a product always carries its whole variant list.
 * Entries without an id are skipped rather than stored under a made-up key.
 */
export function reconcileVariants(productId: string, variants: unknown): Statement[] {
  const listed = (Array.isArray(variants) ? variants : []).filter(
    (v): v is Snapshot => isSnapshot(v) && firstText(v.id) !== null,
  );
  const out = listed.map((v) => upsert(variantsTable, variantRow(v, productId)));
  const kept = listed.map((v) => toId(v.id));
  if (kept.length === 0) {
    out.push({ query: SOFT_DELETE_LIVE_VARIANTS, values: [productId] });
  } else {
    out.push({
      query: `${SOFT_DELETE_LIVE_VARIANTS} AND id NOT IN (${kept.map(() => "?").join(", ")})`,
      values: [productId, ...kept],
    });
  }
  return out;
}

export const productsHandler: EntityHandler = createEntityHandler({
  entity: "products",
  table: productsTable,
  map: (s, id) => ({
    id,
    // The first listed shop is the product's own; the full set goes to product_shops.
    shop_id: toIdList(s.shop_ids)[0] ?? firstText(s.shop_id, s.company_id) ?? "",
    title: toText(s.title),
    description: toText(s.description),
    type: toText(s.type),
    price: toNumber(s.price),
    currency: toText(s.currency),
    sku: toText(s.sku),
    barcode: toText(s.barcode),
    ...mediaColumns(s),
    menus: Array.isArray(s.menus) && s.menus.length > 0 ? toJsonArray(s.menus) : null,
    is_active: toFlag(s.is_active),
    created_at: toNumber(s.created_at),
    updated_at: toNumber(s.updated_at),
  }),
  // The follow-ups key on the row just written, so the sets and variants always match it.
  afterUpsert: (row, s) => [
    ...replaceSet(productShops, row.id as string, toIdList(s.shop_ids)),
    ...replaceSet(productCollections, row.id as string, toIdList(s.collection_ids)),
    ...reconcileVariants(row.id as string, s.variants),
  ],
  afterDelete: (id) => [
    { query: SOFT_DELETE_VARIANTS, values: [id] },
    { query: productShops.deleteSql, values: [id] },
    { query: productCollections.deleteSql, values: [id] },
  ],
});
