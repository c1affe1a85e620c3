// Reads the point-of-sale catalogue from the local store. Every statement is one fixed text built
// from the fragments below; user text only ever travels as bound values.
import type { BatchStatement as Statement, Database, SqlValue } from "../../bridge";
import { catalogItemFromRow, FALLBACK_PRODUCT_TITLE, type CatalogueRow } from "./mapping";
import { inCatalogueOrder } from "./order";
import { searchIndexReady } from "./searchIndex";
import type { CatalogItem, CatalogueQuery, CollectionRecord } from "./types";

export const CATALOGUE_LIMIT = 500;
export const FALLBACK_COLLECTION_TITLE = "Collection";

/**
 * Sizes behind the catalogue statement's shortcuts. They change its cost, never its lines; tests
 * shrink them to reach every path with a few rows.
 */
export interface CatalogueTuning {
  /** Lines returned at most. */
  lines: number;
  /** Products read first, in title order, before the rest is known not to matter. */
  headProducts: number;
  /** Variants matching on their own fields beyond which a search counts as broad. */
  broadMatches: number;
}

// A head of 1000 products still decides when half of its lines are out of stock. Up to 10 000 own
// matches, joining them to their products costs less than ranking all products; beyond, they are
// dense enough (a fifth of a 50 000-variant catalogue) for the head of all products to decide.
export const CATALOGUE_TUNING: CatalogueTuning = { lines: CATALOGUE_LIMIT, headProducts: 1000, broadMatches: 10_000 };

/** SQL text and the values of its "?" marks, in order. */
interface Fragment {
  sql: string;
  values: SqlValue[];
}

/** Fixed SQL text around fragments and whole numbers; user text only enters as a fragment's values. */
function sql(strings: TemplateStringsArray, ...parts: (Fragment | number)[]): Fragment {
  let text = strings[0]!;
  const values: SqlValue[] = [];
  parts.forEach((part, i) => {
    if (typeof part === "number") {
      if (!Number.isSafeInteger(part)) throw new Error(`not a whole number: ${part}`);
      text += String(part);
    } else {
      text += part.sql;
      values.push(...part.values);
    }
    text += strings[i + 1]!;
  });
  return { sql: text, values };
}

const fixed = (text: string): Fragment => ({ sql: text, values: [] });
const bound = (value: SqlValue): Fragment => ({ sql: "?", values: [value] });

function joined(fragments: readonly Fragment[], separator: string): Fragment {
  return { sql: fragments.map((f) => f.sql).join(separator), values: fragments.flatMap((f) => f.values) };
}

const LIVE_PRODUCT = fixed("p._deleted = 0 AND p.is_active = 1");

const inShop = (shopId: string): Fragment => ({
  sql: "(p.shop_id = ? OR EXISTS (SELECT 1 FROM product_shops ps WHERE ps.product_id = p.id AND ps.shop_id = ?))",
  values: [shopId, shopId],
});

// The product set comes from the collection index, so a selected collection is read, not scanned for.
const inCollection = (collectionId: string): Fragment => ({
  sql:
    "p.id IN (SELECT pc.product_id FROM product_collections pc WHERE pc.collection_id IN " +
    "(SELECT ? UNION ALL SELECT c.id FROM collections c WHERE c.parent_collection_id = ? AND c._deleted = 0))",
  values: [collectionId, collectionId],
});

/** `%`, `_` and the escape character itself match literally. */
export function likePattern(search: string): string {
  return `%${search.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

// The ESCAPE clause costs a tenth of each LIKE over tens of thousands of rows: it is only
// written when the pattern holds an escape.
function containsTest(search: string): (column: string) => Fragment {
  const pattern = likePattern(search);
  const escape = pattern === `%${search}%` ? "" : " ESCAPE '\\'";
  return (column) => ({ sql: `${column} LIKE ?${escape}`, values: [pattern] });
}

/**
 * The search as a trigram phrase: the index then names every row whose title, sku or barcode
 * contains it, in rowid order and without reading the rows. A phrase needs three characters.
 * Its matching folds case more widely than LIKE, so the LIKE tests still decide.
 */
export function searchPhrase(search: string): string | null {
  return [...search].length < 3 ? null : `"${search.replace(/"/g, '""')}"`;
}

// Clean titles (no blank at either end: every trimmed character sorts below '!') skip the TRIM,
// which costs more than the rest of ranking all products.
const SORT_TITLE =
  `CASE WHEN p.title >= '!' AND substr(p.title, -1) >= '!' THEN p.title ` +
  `ELSE COALESCE(NULLIF(TRIM(p.title, char(32, 9, 10, 13)), ''), '${FALLBACK_PRODUCT_TITLE}') END`;

const OUT_OF_STOCK = "CASE WHEN v.follow_stock = 1 AND COALESCE(v.stock_quantity, 0) <= 0 THEN 1 ELSE 0 END";

// Sellable lines first; the product id keeps the variants of equally named products together.
const ORDER_KEYS = ["out_of_stock", "sort_title COLLATE NOCASE", "product_id", "position", "id"];
const orderBy = (prefix: string) => fixed(ORDER_KEYS.map((key) => prefix + key).join(", "));
const LINE_ORDER = orderBy("");
const PRODUCT_ORDER = fixed("sort_title COLLATE NOCASE, product_id");

// The sort keys of a line and the rowids to fetch the rest with. Sorting only the keys keeps
// descriptions, menus and services out of the sorter. `v` is NULL for a product without live variant.
const LINE_KEYS = fixed(`p.rowid AS product_row, v.rowid AS variant_row, ${OUT_OF_STOCK} AS out_of_stock,
  ${SORT_TITLE} AS sort_title, p.id AS product_id, COALESCE(v.position, 0) AS position, COALESCE(v.id, p.id) AS id`);

const PRODUCT_LINE_KEYS = fixed(`p.rowid AS product_row, NULL AS variant_row, 0 AS out_of_stock,
  ${SORT_TITLE} AS sort_title, p.id AS product_id, 0 AS position, p.id AS id`);

/** The line's columns from its keys; the image is the variant's when it has one. */
const linesFrom = (keys: Fragment) => sql`SELECT k.id AS id, p.id AS product_id, v.id AS variant_id,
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

/** Products as ranked: the rank keys and the rowid. */
const rankedProducts = (condition: Fragment) =>
  sql`SELECT p.rowid AS product_row, ${fixed(SORT_TITLE)} AS sort_title, p.id AS product_id FROM products p WHERE ${condition}`;

/**
 * The lines of the ranked products `source`: each live variant, or the product itself when it has
 * none (the LEFT JOIN yields exactly one variant-less row for those); `test` (over p and v) keeps some.
 */
function linesOf(source: Fragment, test: Fragment | null): Fragment {
  const keys = sql`SELECT r.product_row AS product_row, v.rowid AS variant_row, ${fixed(OUT_OF_STOCK)} AS out_of_stock,
  r.sort_title AS sort_title, r.product_id AS product_id, COALESCE(v.position, 0) AS position,
  COALESCE(v.id, r.product_id) AS id
FROM ${source} r`;
  const variants = fixed("LEFT JOIN product_variants v ON v.product_id = r.product_id AND v._deleted = 0");
  if (test === null) return sql`${keys} ${variants}`;
  return sql`${keys} JOIN products p ON p.rowid = r.product_row ${variants} WHERE ${test}`;
}

/** `LIMIT` that is `count` (-1: none) while `condition` holds, else 0: SQLite then skips the select's scan. */
const limitWhile = (condition: Fragment, count: number) =>
  sql`LIMIT (SELECT CASE WHEN ${condition} THEN ${count} ELSE 0 END)`;

/**
 * The first lines of a set of products, read through its head: its first `headProducts` products
 * by title.
 *
 * Lines sort by stock state, then by product. The sellable lines of the head come before those of
 * any other product of the set; so when the head's first `lines` lines are all sellable, or the
 * head is the whole set, they are the set's first lines. The head costs one sort of the set's keys
 * and a variant lookup per head product, where reading every line costs a lookup per product.
 * `undecided` reads the whole set, for when the head falls short.
 *
 * `name` prefixes the CTEs; nothing runs unless `runs` holds.
 */
function byHead(name: string, products: Fragment, test: Fragment | null, runs: Fragment, t: CatalogueTuning) {
  const head = fixed(`${name}_head`);
  const lines = fixed(`${name}_lines`);
  const decided = fixed(`${name}_decided`);
  const ctes = sql`${head} AS (SELECT * FROM (${products}) ORDER BY ${PRODUCT_ORDER} ${limitWhile(runs, t.headProducts)}),
${lines} AS (${linesOf(head, test)} ORDER BY ${LINE_ORDER} LIMIT ${t.lines}),
${decided} AS (SELECT (${runs}) AND ((SELECT count(*) FROM ${head}) < ${t.headProducts} OR sellable) AS yes, sellable
  FROM (SELECT (SELECT count(*) FROM ${lines} WHERE out_of_stock = 0) = ${t.lines} AS sellable))`;
  const isDecided = sql`(SELECT yes FROM ${decided})`;
  return {
    ctes,
    decided: isDecided,
    /** The head's first lines are all sellable: the list holds no out-of-stock line. */
    sellable: sql`(SELECT sellable FROM ${decided})`,
    lines: sql`SELECT * FROM ${lines} WHERE ${isDecided}`,
    undecided: sql`SELECT * FROM (${linesOf(sql`(${products})`, test)} ORDER BY ${LINE_ORDER}
  ${limitWhile(sql`(${runs}) AND NOT ${isDecided}`, t.lines)})`,
  };
}

/**
 * The catalogue statement: live variants of active products, and active products without a live
 * variant as their own line, in catalogue order.
 *
 * A search matches a line through its product (title; sku or barcode for a product without live
 * variant) or through the variant's own title, sku or barcode. Product matches come from one scan
 * of products, read through their head; own matches from one scan of variants, joined to their
 * product by key. A broad search (many own matches) is read through the head of all the shop's
 * products with the whole test instead, when the variants scanned promise that head enough lines.
 * A search within a selected collection reads the collection's products one by one.
 */
export function catalogueStatement(
  query: CatalogueQuery,
  tuning: CatalogueTuning = CATALOGUE_TUNING,
  searchIndexReady = false,
): Statement {
  const t = tuning;
  const scope = [LIVE_PRODUCT];
  if (query.shopId) scope.push(inShop(query.shopId));
  if (query.collectionId) scope.push(inCollection(query.collectionId));
  const inScope = joined(scope, " AND ");
  const search = query.search.trim();
  const finish = (ctes: Fragment | null, keys: Fragment): Statement => {
    const body = linesFrom(sql`${keys}\nORDER BY ${LINE_ORDER} LIMIT ${t.lines}`);
    const statement = ctes === null ? body : sql`WITH ${ctes}\n${body}`;
    return { query: statement.sql, values: statement.values };
  };

  if (search === "") {
    const all = byHead("catalogue", rankedProducts(inScope), null, fixed("1"), t);
    return finish(all.ctes, sql`${all.lines}\nUNION ALL ${all.undecided}`);
  }

  const contains = containsTest(search);
  // A "Default Title" variant shows the product title, so its own title is not searched: "tit"
  // must not bring up every single-variant product.
  const ownMatch = sql`((${contains("v.title")} AND LOWER(TRIM(v.title)) <> 'default title') OR ${contains("v.sku")} OR ${contains("v.barcode")})`;
  const lineMatch = sql`(${contains("p.title")} OR CASE WHEN v.id IS NULL THEN ${contains("p.sku")} OR ${contains("p.barcode")} ELSE ${ownMatch} END)`;
  if (query.collectionId) return finish(null, linesOf(sql`(${rankedProducts(inScope)})`, lineMatch));

  // With the search index, both scans below read only the rows it names; their tests still decide.
  const phrase = searchIndexReady ? searchPhrase(search) : null;
  const productRows = phrase === null ? fixed("")
    : sql`p.rowid IN (SELECT rowid FROM product_search WHERE product_search MATCH ${bound(phrase)}) AND `;
  // Matches of the product's own fields; sku and barcode only count for a product without live variant.
  const productMatch = sql`${productRows}(${contains("p.title")} OR ((${contains("p.sku")} OR ${contains("p.barcode")})
  AND NOT EXISTS (SELECT 1 FROM product_variants lv WHERE lv.product_id = p.id AND lv._deleted = 0)))`;
  // The deleted flag is the row's last column and the codes come early: most rows fail the LIKEs
  // before the flag is read. In rowid order, a scan can go on where an earlier one stopped.
  const ownColumns = fixed(`v.rowid AS variant_row, v.product_id AS product_id,
  ${OUT_OF_STOCK} AS out_of_stock, COALESCE(v.position, 0) AS position, v.id AS id`);
  const ownScan = (from: Fragment) => phrase === null
    ? sql`SELECT ${ownColumns}
FROM product_variants v WHERE ${ownMatch} AND v._deleted = 0 AND v.rowid > ${from} ORDER BY v.rowid`
    : sql`SELECT ${ownColumns}
FROM variant_search f CROSS JOIN product_variants v ON v.rowid = f.rowid
WHERE f.variant_search MATCH ${bound(phrase)} AND f.rowid > ${from} AND ${ownMatch} AND v._deleted = 0 ORDER BY f.rowid`;
  const broad = fixed("(SELECT yes FROM broad)");
  const wide = byHead("wide", rankedProducts(inScope), lineMatch, fixed("(SELECT dense FROM broad)"), t);
  const narrowRuns = sql`NOT ${wide.decided}`;
  const narrow = byHead("narrow", rankedProducts(sql`${productMatch} AND ${inScope}`), null, narrowRuns, t);
  // The variant scan stops once the search is broad; it goes on to the end only when the head of
  // all products does not decide. That head is only read when the scanned part promises it enough
  // sellable own matches (their share of the variants scanned, times the head's share of the
  // variants, from the rowid ranges; its title matches come on top): a head that falls short
  // costs as much as the scan it saves.
  const ctes = sql`own_matches AS (${ownScan(fixed("0"))} LIMIT ${t.broadMatches + 1}),
broad AS (SELECT count(*) > ${t.broadMatches} AS yes,
  count(*) > ${t.broadMatches} AND sum(out_of_stock = 0) * ${t.headProducts} * (SELECT max(rowid) FROM product_variants)
    >= ${t.lines} * max(variant_row) * (SELECT max(rowid) FROM products) AS dense
  FROM own_matches),
${wide.ctes},
${narrow.ctes}`;
  // A variant whose product title matches is among that product's lines already. Once the
  // product part's head holds enough sellable lines, no out-of-stock line can make the list:
  // those are left out before the costly join.
  const ownLines = sql`SELECT * FROM (SELECT p.rowid AS product_row, o.variant_row AS variant_row, o.out_of_stock AS out_of_stock,
  ${fixed(SORT_TITLE)} AS sort_title, p.id AS product_id, o.position AS position, o.id AS id
FROM (SELECT * FROM own_matches
  UNION ALL SELECT * FROM (${ownScan(fixed("(SELECT max(variant_row) FROM own_matches)"))}
  ${limitWhile(sql`${broad} AND ${narrowRuns}`, -1)})) o
CROSS JOIN products p ON p.id = o.product_id
WHERE (o.out_of_stock = 0 OR NOT ${narrow.sellable}) AND ${inScope} AND (p.title IS NULL OR NOT ${contains("p.title")})
ORDER BY ${LINE_ORDER} ${limitWhile(narrowRuns, t.lines)})`;
  return finish(
    ctes,
    sql`${wide.lines}\nUNION ALL ${narrow.lines}\nUNION ALL ${narrow.undecided}\nUNION ALL ${ownLines}`,
  );
}

export async function listCatalogue(db: Database, query: CatalogueQuery): Promise<CatalogItem[]> {
  const indexed = query.search.trim() !== "" && (await searchIndexReady(db));
  const { query: sql, values } = catalogueStatement(query, CATALOGUE_TUNING, indexed);
  const rows = await db.select<CatalogueRow[]>(sql, values);
  return inCatalogueOrder(rows.map(catalogItemFromRow));
}

/**
 * The lookup of the line whose barcode is exactly the code (never its sku): variant lines first,
 * then products without live variant, each through its barcode index.
 */
export function barcodeStatement(code: string, shopId?: string | null): Statement {
  const shop = shopId ? sql` AND ${inShop(shopId)}` : fixed("");
  const variantKeys = sql`SELECT ${LINE_KEYS}
FROM product_variants v
JOIN products p ON p.id = v.product_id
WHERE v.barcode = ${bound(code)} AND v._deleted = 0 AND ${LIVE_PRODUCT}${shop}
ORDER BY ${LINE_ORDER} LIMIT 1`;
  const productKeys = sql`SELECT ${PRODUCT_LINE_KEYS}
FROM products p
WHERE p.barcode = ${bound(code)} AND ${LIVE_PRODUCT}${shop}
  AND NOT EXISTS (SELECT 1 FROM product_variants lv WHERE lv.product_id = p.id AND lv._deleted = 0)
ORDER BY ${LINE_ORDER} LIMIT 1`;
  // UNION ALL under LIMIT 1 stops before the product lookup once a variant line is found.
  const statement = linesFrom(sql`SELECT * FROM (${variantKeys}) UNION ALL SELECT * FROM (${productKeys}) LIMIT 1`);
  return { query: statement.sql, values: statement.values };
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
  const shop = shopId ? sql` AND ${inShop(shopId)}` : fixed("");
  // CROSS JOIN keeps products as the outer loop: one pass over them with covering lookups of
  // their memberships, instead of two random lookups per membership row.
  const statement = sql`SELECT c.id AS id,
  COALESCE(NULLIF(TRIM(c.title, char(32, 9, 10, 13)), ''), '${fixed(FALLBACK_COLLECTION_TITLE)}') AS title,
  c.parent_collection_id AS parent_collection_id, c.image_url AS image_url,
  COALESCE(n.products_count, 0) AS products_count
FROM collections c
LEFT JOIN (SELECT pc.collection_id AS collection_id, COUNT(*) AS products_count
  FROM products p CROSS JOIN product_collections pc ON pc.product_id = p.id
  WHERE ${LIVE_PRODUCT}${shop}
  GROUP BY pc.collection_id) n ON n.collection_id = c.id
WHERE c.company_id = ${bound(companyId)} AND c._deleted = 0
ORDER BY title COLLATE NOCASE, c.id`;
  const rows = await db.select<CollectionRow[]>(statement.sql, statement.values);
  return rows.map((r) => ({
    id: r.id,
    title: r.title,
    // A blank parent is no parent: the chips treat the collection as top-level.
    parentId: r.parent_collection_id === "" ? null : r.parent_collection_id,
    imageUrl: r.image_url,
    productsCount: r.products_count,
  }));
}
