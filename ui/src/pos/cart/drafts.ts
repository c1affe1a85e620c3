// Carts kept in `pos_drafts`: each shop's active cart (restored at start and on shop switch)
// and the drafts parked by the cashier.
import { v7 as uuidv7 } from "uuid";
import type { BatchStatement, Database } from "../../bridge";
import type { Cart, CartItem, PosCustomer, PosDraft } from "./types";

type Row = Record<string, unknown>;

const ACTIVE_PREFIX = "active:";

export function activeCartId(companyId: string, shopId: string): string {
  return `${ACTIVE_PREFIX}${companyId}:${shopId}`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isLine(value: unknown): value is CartItem {
  return (
    isRecord(value) &&
    typeof value.id === "string" &&
    typeof value.quantity === "number" &&
    Number.isFinite(value.quantity) &&
    typeof value.price === "number" &&
    Number.isFinite(value.price)
  );
}

function isCustomer(value: unknown): value is PosCustomer {
  return isRecord(value) && typeof value.id === "string";
}

const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];

/**
 * A stored cart, or null when the text is not one. Fields added since the cart was stored get
 * their empty value, and lines that could not be priced are dropped, so a cart from an older
 * version never breaks the totals.
 */
export function parseStoredCart(json: unknown, shopId: string): Cart | null {
  if (typeof json !== "string") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch {
    return null;
  }
  if (!isRecord(parsed) || !Array.isArray(parsed.items)) return null;
  return {
    shopId: typeof parsed.shopId === "string" && parsed.shopId !== "" ? parsed.shopId : shopId,
    customer: isCustomer(parsed.customer) ? parsed.customer : null,
    items: parsed.items.filter(isLine),
    discountIds: textList(parsed.discountIds),
    taxIds: textList(parsed.taxIds),
    note: typeof parsed.note === "string" ? parsed.note : "",
  };
}

/** The shop's active cart; none when there is no row or its text is not a cart. */
export async function loadActiveCart(db: Database, companyId: string, shopId: string): Promise<Cart | null> {
  const rows = await db.select<Row[]>("SELECT cart_json FROM pos_drafts WHERE id = ?", [
    activeCartId(companyId, shopId),
  ]);
  const cart = rows.length > 0 ? parseStoredCart(rows[0]!.cart_json, shopId) : null;
  // The row is this shop's, whatever the stored text says.
  return cart === null ? null : { ...cart, shopId };
}

/** One row per company and shop, overwritten in place; a cart without shop is not kept. */
/** The write of a shop's active cart, for a caller that joins it to a transaction of its own. */
export function activeCartStatement(companyId: string, cart: Cart, now: number): BatchStatement {
  return {
    query:
      "INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?) " +
      "ON CONFLICT(id) DO UPDATE SET cart_json = excluded.cart_json, saved_at = excluded.saved_at",
    values: [activeCartId(companyId, cart.shopId), companyId, cart.shopId, JSON.stringify(cart), now],
  };
}

export async function saveActiveCart(db: Database, companyId: string, cart: Cart, now = Date.now()): Promise<void> {
  if (!cart.shopId) return;
  const { query, values } = activeCartStatement(companyId, cart, now);
  await db.execute(query, values);
}

/** The company's drafts of every shop, newest first; rows that are not a cart are left out. */
export async function listDrafts(db: Database, companyId: string): Promise<PosDraft[]> {
  const rows = await db.select<Row[]>(
    "SELECT id, shop_id, cart_json, saved_at FROM pos_drafts " +
      "WHERE company_id = ? AND substr(id, 1, ?) <> ? ORDER BY saved_at DESC, id DESC",
    [companyId, ACTIVE_PREFIX.length, ACTIVE_PREFIX],
  );
  return rows.flatMap((r) => {
    const cart = parseStoredCart(r.cart_json, String(r.shop_id ?? ""));
    return cart === null ? [] : [{ id: String(r.id), savedAt: Number(r.saved_at), cart }];
  });
}

/** The insert of the cart as a new draft. A draft belongs to a shop: a cart without one is refused. */
export function draftStatement(companyId: string, cart: Cart, now: number, id: string = uuidv7()): BatchStatement {
  if (!cart.shopId) throw new Error("Un brouillon doit appartenir à une boutique.");
  return {
    query: "INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?)",
    values: [id, companyId, cart.shopId, JSON.stringify(cart), now],
  };
}

/** Parks the cart as a new draft. */
export async function saveDraft(
  db: Database,
  companyId: string,
  cart: Cart,
  now = Date.now(),
  id: string = uuidv7(),
): Promise<PosDraft> {
  const { query, values } = draftStatement(companyId, cart, now, id);
  await db.execute(query, values);
  return { id, savedAt: now, cart };
}

export function deleteDraftStatement(id: string): BatchStatement {
  return { query: "DELETE FROM pos_drafts WHERE id = ?", values: [id] };
}

export async function deleteDraft(db: Database, id: string): Promise<void> {
  const { query, values } = deleteDraftStatement(id);
  await db.execute(query, values);
}

export function draftSummary(draft: PosDraft): string {
  return draft.cart.items.map((line) => line.title).join(", ");
}

// "de Boutique Bonapriso", "d'Akwa Centre".
const of = (name: string) => (/^[aeiouàâäéèêëîïôöùûü]/i.test(name) ? `d'${name}` : `de ${name}`);

/** What opening a draft changed besides the cart on screen. */
export interface DraftOpening {
  /** The name of the draft's shop when the till moved to it from another shop; null when it stayed. */
  movedTo: string | null;
  /** The name of the shop whose lines were parked ("" when it is unknown); null when none were. */
  parkedFrom: string | null;
}

/**
 * The message of an opened draft: the shop the till now sells in when it moved
 * ("Boutique Akwa : brouillon ouvert, le panier de Boutique Bonapriso a été mis en brouillon."),
 * and where the lines that were on screen went.
 */
export function draftOpenedMessage({ movedTo, parkedFrom }: DraftOpening): string {
  const opened = movedTo ? `${movedTo} : brouillon ouvert` : "Brouillon ouvert";
  if (parkedFrom === null) return `${opened}.`;
  const parked = movedTo && parkedFrom ? `le panier ${of(parkedFrom)}` : "le panier précédent";
  return `${opened}, ${parked} a été mis en brouillon.`;
}
