// Catalogue rows → CatalogItem. The menus and service columns hold JSON documents mirrored from
// the server as they came: reading them never throws, whatever they hold.
import { cachedImageAddress } from "../../media";
import type { CatalogItem, MenuGroup, MenuOption, ServiceConfig, ServiceProfessional } from "./types";

export const FALLBACK_PRODUCT_TITLE = "Produit";
export const FALLBACK_PROFESSIONAL_NAME = "Professionnel";

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function blankToNull(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  return trimmed === "" ? null : trimmed;
}

/** The product title trimmed, or "Produit" when blank. */
export function productTitle(raw: unknown): string {
  return blankToNull(raw) ?? FALLBACK_PRODUCT_TITLE;
}

/** The variant's own title when it tells the variants apart; null for a blank or "Default Title" one. */
function ownVariantTitle(raw: unknown): string | null {
  const title = blankToNull(raw);
  return title === null || title.toLowerCase() === "default title" ? null : title;
}

/** The variant title, or the product title when the variant's is blank or "Default Title". */
export function variantTitle(raw: unknown, product: string): string {
  return ownVariantTitle(raw) ?? product;
}

/**
 * The line's display title: the product title, extended with the variant's own title unless
 * that one already names the product.
 */
export function itemTitle(product: string, rawVariantTitle: unknown): string {
  const own = ownVariantTitle(rawVariantTitle);
  if (own === null) return product;
  return own.toLowerCase().includes(product.toLowerCase()) ? own : `${product} - ${own}`;
}

/** Text of a JSON scalar; "" for anything else (objects would read as "[object Object]"). */
function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

/** A finite number from a number or numeric text, else null. */
function numberOrNull(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** The stored text parsed, or the value itself when it is already a document; undefined when unreadable. */
function parsed(json: unknown): unknown {
  if (typeof json !== "string") return json;
  try {
    return JSON.parse(json) as unknown;
  } catch {
    return undefined;
  }
}

function objects(value: unknown): Json[] {
  return Array.isArray(value) ? value.filter(isObject) : [];
}

function menuOption(o: Json): MenuOption {
  return { id: text(o.id), name: text(o.name), priceAdjustment: numberOrNull(o.price_adjustment) ?? 0 };
}

function menuGroup(g: Json): MenuGroup {
  return {
    id: text(g.id),
    name: text(g.name),
    required: Boolean(g.required),
    minChoices: numberOrNull(g.min_choices) ?? 1,
    maxChoices: numberOrNull(g.max_choices) ?? 1,
    options: objects(g.options).map(menuOption),
  };
}

/** The option groups of a product's `menus` column; [] when absent, unreadable or not a list. */
export function parseMenus(json: unknown): MenuGroup[] {
  return objects(parsed(json)).map(menuGroup);
}

function professionalName(p: Json): string {
  const names = [blankToNull(p.first_name), blankToNull(p.last_name)].filter((n): n is string => n !== null);
  return blankToNull(p.name) ?? (names.length > 0 ? names.join(" ") : FALLBACK_PROFESSIONAL_NAME);
}

/** The bookable service of a variant's `service` column; null when absent, unreadable or not an object. */
export function parseService(json: unknown): ServiceConfig | null {
  const service = parsed(json);
  if (!isObject(service)) return null;
  return {
    id: text(service.id),
    durationMinutes: numberOrNull(service.duration_minutes),
    bufferMinutes: numberOrNull(service.buffer_minutes),
    professionals: objects(service.professionals).map(
      (p): ServiceProfessional => ({ id: text(p.id), name: professionalName(p) }),
    ),
  };
}

/** One row of the catalogue queries: the line's columns and its cached image, if any. */
export interface CatalogueRow {
  id: string;
  product_id: string;
  variant_id: string | null;
  company_id: string | null;
  product_title: string | null;
  variant_title: string | null;
  description: string | null;
  price: number | null;
  sku: string | null;
  barcode: string | null;
  follow_stock: number | null;
  stock_quantity: number | null;
  product_type: string | null;
  menus: string | null;
  service: string | null;
  media_status: string | null;
  media_local_path: string | null;
}

export function catalogItemFromRow(row: CatalogueRow): CatalogItem {
  const product = productTitle(row.product_title);
  const isVariant = row.variant_id !== null;
  // A product sold without variants is its own line: no stock tracking, no service.
  const followStock = isVariant && row.follow_stock === 1;
  return {
    id: row.id,
    productId: row.product_id,
    variantId: row.variant_id,
    companyId: isVariant ? row.company_id : null,
    productTitle: product,
    variantTitle: isVariant ? variantTitle(row.variant_title, product) : product,
    title: isVariant ? itemTitle(product, row.variant_title) : product,
    description: row.description,
    price: numberOrNull(row.price) ?? 0,
    sku: row.sku,
    barcode: row.barcode,
    imageSrc: cachedImageAddress({ status: row.media_status, local_path: row.media_local_path }),
    followStock,
    stockQuantity: isVariant ? numberOrNull(row.stock_quantity) : null,
    productType: row.product_type,
    menus: parseMenus(row.menus),
    service: isVariant ? parseService(row.service) : null,
  };
}
