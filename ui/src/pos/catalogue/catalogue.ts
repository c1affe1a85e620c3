// Reads the point-of-sale catalogue from the local store. Every statement is one fixed text built
// from the fragments below; user text only ever travels as bound values.
import type { BatchStatement as Statement, Database, SqlValue } from "../../bridge";
import { catalogItemFromRow, FALLBACK_PRODUCT_TITLE, type CatalogueRow } from "./mapping";
import type { CatalogItem, CatalogueQuery, CollectionRecord } from "./types";

export const CATALOGUE_LIMIT = 500;
export const FALLBACK_COLLECTION_TITLE = "Collection";

interface Filter {
  sql: string;
  values: SqlValue[];
}

const LIVE_PRODUCT = "p._deleted = 0 AND p.is_active = 1";

const inShop = (shopId: string): Filter => ({
  sql: "(p.shop_id = ? OR EXISTS (SELECT 1 FROM product_shops ps WHERE ps.product_id = p.id AND ps.shop_id = ?))",
  values: [shopId, shopId],
});

// The product set comes from the collection index, so a selected collection is read, not scanned for.
const inCollection = (collectionId: string): Filter => ({
  sql:
    "p.id IN (SELECT pc.product_id FROM product_collections pc WHERE pc.collection_id IN " +
    "(SELECT ? UNION ALL SELECT c.id FROM collections c WHERE c.parent_collection_id = ? AND c._deleted = 0))",
  values: [collectionId, collectionId],
});

/** `%`, `_` and the escape character itself match literally. */
export function likePattern(search: string): string {
  return `%${search.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

// A line without variant (v.id IS NULL) is searched on the product's own sku and barcode. A
// "Default Title" variant shows the product title, so its own title is not searched: "tit" must
// not bring up every single-variant product.
const matchesSearch = (search: string): Filter => {
  const like = (column: string) => `${column} LIKE ? ESCAPE '\\'`;
  const pattern = likePattern(search);
  return {
    sql:
      `(${like("p.title")} OR CASE WHEN v.id IS NULL THEN ${like("p.sku")} OR ${like("p.barcode")} ` +
      `ELSE (LOWER(TRIM(v.title)) <> 'default title' AND ${like("v.title")}) OR ${like("v.sku")} OR ${like("v.barcode")} END)`,
    values: Array<string>(6).fill(pattern),
  };
};

const SORT_TITLE = `COALESCE(NULLIF(TRIM(p.title, char(32, 9, 10, 13)), ''), '${FALLBACK_PRODUCT_TITLE}')`;

// The sort keys of a line and the rowids to fetch the rest with. Sorting only the keys keeps
// descriptions, menus and services out of the sorter for the tens of thousands of lines it sees.
// `v` is NULL for a product without live variant.
const LINE_KEYS = `p.rowid AS product_row, v.rowid AS variant_row,
  CASE WHEN v.follow_stock = 1 AND COALESCE(v.stock_quantity, 0) <= 0 THEN 1 ELSE 0 END AS out_of_stock,
  ${SORT_TITLE} AS sort_title, p.id AS product_id, COALESCE(v.position, 0) AS position, COALESCE(v.id, p.id) AS id`;

const PRODUCT_LINE_KEYS = `p.rowid AS product_row, NULL AS variant_row, 0 AS out_of_stock,
  ${SORT_TITLE} AS sort_title, p.id AS product_id, 0 AS position, p.id AS id`;

// Sellable lines first; the product id keeps the variants of equally named products together.
const ORDER_KEYS = ["out_of_stock", "sort_title COLLATE NOCASE", "product_id", "position", "id"];
const orderBy = (prefix: string) => ORDER_KEYS.map((key) => prefix + key).join(", ");

/** The line's columns from its keys `k`; the image is the variant's when it has one. */
const linesFrom = (keys: string) => `SELECT k.id AS id, p.id AS product_id, v.id AS variant_id,
  v.company_id AS company_id, p.title AS product_title, v.title AS variant_title, p.description AS description,
  CASE WHEN v.id IS NULL THEN p.price ELSE v.price END AS price,
  CASE WHEN v.id IS NULL THEN p.sku ELSE v.sku END AS sku,
  CASE WHEN v.id IS NULL THEN p.barcode ELSE v.barcode END AS barcode,
  v.follow_stock AS follow_stock, v.stock_quantity AS stock_quantity, p.type AS product_type,
  p.menus AS menus, v.service AS service, m.status AS media_status, m.local_path AS media_local_path
FROM (${keys}) k
JOIN products p ON p.rowid = k.product_row
LEFT JOIN product_variants v ON v.rowid = k.variant_row
LEFT JOIN media_cache m ON m.status = 'ready'
  AND m.source_url = CASE WHEN v.image_url IS NOT NULL THEN v.image_url ELSE p.image_url END
ORDER BY ${orderBy("k.")}`;

function where(filters: readonly Filter[]): string {
  return filters.map((f) => ` AND ${f.sql}`).join("");
}

function valuesOf(filters: readonly Filter[]): SqlValue[] {
  return filters.flatMap((f) => f.values);
}

/**
 * The catalogue statement: live variants of active products, and active products without a live
 * variant as their own line (the LEFT JOIN yields exactly one variant-less row for those).
 */
export function catalogueStatement(query: CatalogueQuery): Statement {
  const filters: Filter[] = [];
  const search = query.search.trim();
  if (search !== "") filters.push(matchesSearch(search));
  if (query.shopId) filters.push(inShop(query.shopId));
  if (query.collectionId) filters.push(inCollection(query.collectionId));
  const keys = `SELECT ${LINE_KEYS}
FROM products p
LEFT JOIN product_variants v ON v.product_id = p.id AND v._deleted = 0
WHERE ${LIVE_PRODUCT}${where(filters)}
ORDER BY ${orderBy("")} LIMIT ${CATALOGUE_LIMIT}`;
  return { query: linesFrom(keys), values: valuesOf(filters) };
}

export async function listCatalogue(db: Database, query: CatalogueQuery): Promise<CatalogItem[]> {
  const { query: sql, values } = catalogueStatement(query);
  const rows = await db.select<CatalogueRow[]>(sql, values);
  return rows.map(catalogItemFromRow);
}

/**
 * The lookup of the line whose barcode is exactly the code (never its sku). Variant lines are
 * looked up first, through the barcode index; only when none matches are products without live
 * variant scanned (products.barcode has no index).
 */
export function barcodeStatement(code: string, shopId?: string | null): Statement {
  const shop = shopId ? [inShop(shopId)] : [];
  const variantKeys = `SELECT ${LINE_KEYS}
FROM product_variants v
JOIN products p ON p.id = v.product_id
WHERE v.barcode = ? AND v._deleted = 0 AND ${LIVE_PRODUCT}${where(shop)}
ORDER BY ${orderBy("")} LIMIT 1`;
  const productKeys = `SELECT ${PRODUCT_LINE_KEYS}
FROM products p
WHERE p.barcode = ? AND ${LIVE_PRODUCT}${where(shop)}
  AND NOT EXISTS (SELECT 1 FROM product_variants lv WHERE lv.product_id = p.id AND lv._deleted = 0)
ORDER BY ${orderBy("")} LIMIT 1`;
  // UNION ALL under LIMIT 1 stops before the product scan once a variant line is found.
  const keys = `SELECT * FROM (${variantKeys}) UNION ALL SELECT * FROM (${productKeys}) LIMIT 1`;
  return { query: linesFrom(keys), values: [code, ...valuesOf(shop), code, ...valuesOf(shop)] };
}

export async function findByBarcode(db: Database, code: string, shopId?: string | null): Promise<CatalogItem | null> {
  // A blank code would match every line stored with an empty barcode.
  if (code.trim() === "") return null;
  const { query, values } = barcodeStatement(code, shopId);
  const rows = await db.select<CatalogueRow[]>(query, values);
  const row = rows[0];
  return row === undefined ? null : catalogItemFromRow(row);
}

interface CollectionRow {
  id: string;
  title: string;
  parent_collection_id: string | null;
  image_url: string | null;
  products_count: number;
}

/**
 * The company's live collections by title, each with the number of its own live, active products
 * (in the shop, when given); children's products are not counted in their parent.
 */
export async function listCollections(
  db: Database,
  companyId: string,
  shopId?: string | null,
): Promise<CollectionRecord[]> {
  const shop = shopId ? [inShop(shopId)] : [];
  // CROSS JOIN keeps products as the outer loop: one pass over them with covering lookups of
  // their memberships, instead of two random lookups per membership row.
  const sql = `SELECT c.id AS id,
  COALESCE(NULLIF(TRIM(c.title, char(32, 9, 10, 13)), ''), '${FALLBACK_COLLECTION_TITLE}') AS title,
  c.parent_collection_id AS parent_collection_id, c.image_url AS image_url,
  COALESCE(n.products_count, 0) AS products_count
FROM collections c
LEFT JOIN (SELECT pc.collection_id AS collection_id, COUNT(*) AS products_count
  FROM products p CROSS JOIN product_collections pc ON pc.product_id = p.id
  WHERE ${LIVE_PRODUCT}${where(shop)}
  GROUP BY pc.collection_id) n ON n.collection_id = c.id
WHERE c.company_id = ? AND c._deleted = 0
ORDER BY title COLLATE NOCASE, c.id`;
  const rows = await db.select<CollectionRow[]>(sql, [...valuesOf(shop), companyId]);
  return rows.map((r) => ({
    id: r.id,
    title: r.title,
    // A blank parent is no parent: the chips treat the collection as top-level.
    parentId: r.parent_collection_id === "" ? null : r.parent_collection_id,
    imageUrl: r.image_url,
    productsCount: r.products_count,
  }));
}
