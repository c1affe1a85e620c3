// What the cart is priced against, read from the local copy of the company's reference data.
import type { Database } from "../../bridge";
import type {
  PosCustomer,
  PosDiscount,
  PosReferenceData,
  PosShop,
  PosTax,
  PosTreasuryAccount,
} from "./types";

type Row = Record<string, unknown>;

const DEFAULT_CURRENCY_CODE = "XAF";
const DEFAULT_CURRENCY_NAME = "FCFA";

/** Trimmed text, or null when missing or blank. */
function text(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const t = String(value).trim();
  return t === "" ? null : t;
}

function num(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

function idList(json: unknown): string[] {
  if (typeof json !== "string") return [];
  try {
    const parsed: unknown = JSON.parse(json);
    return Array.isArray(parsed) ? parsed.filter((v) => v !== null && v !== "").map(String) : [];
  } catch {
    return [];
  }
}

const SHOPS_SQL =
  "SELECT id, company_id, name, currency_code, currency_name FROM shops " +
  "WHERE company_id = ? AND _deleted = 0 ORDER BY name";

// Products carry no company: the local catalogue is the signed-in company's.
const PLACEHOLDER_SHOPS_SQL =
  "SELECT shop_id, MAX(currency) AS currency FROM products " +
  "WHERE _deleted = 0 AND shop_id IS NOT NULL AND TRIM(shop_id) <> '' GROUP BY shop_id ORDER BY shop_id";

const TREASURY_SQL =
  "SELECT id, company_id, shop_id, label, type, currency_code FROM treasury_accounts " +
  "WHERE company_id = ? AND _deleted = 0 ORDER BY label";

// A blank name part counts as absent, as in the displayed name.
const CUSTOMERS_SQL =
  "SELECT id, name, first_name, last_name, email, phone FROM customers " +
  "WHERE company_id = ? AND _deleted = 0 " +
  "ORDER BY COALESCE(NULLIF(TRIM(name), ''), NULLIF(TRIM(company_name), ''), " +
  "NULLIF(TRIM(last_name), ''), NULLIF(TRIM(first_name), ''))";

const DISCOUNTS_SQL =
  "SELECT d.id, d.title, d.code, d.discount_type, d.discount_value, " +
  "(SELECT json_group_array(ds.shop_id) FROM discount_shops ds WHERE ds.discount_id = d.id) AS shop_ids " +
  "FROM discounts d WHERE d.company_id = ? AND d._deleted = 0 AND d.active = 1 " +
  "AND d.public_status = 'published' " +
  "AND (d.start_date IS NULL OR d.start_date <= ?) AND (d.end_date IS NULL OR d.end_date >= ?) " +
  "ORDER BY d.title";

const TAXES_SQL =
  "SELECT id, name, rate, fixed_amount, is_withholding FROM taxes " +
  "WHERE company_id = ? AND _deleted = 0 AND is_active = 1 ORDER BY COALESCE(tax_order, 0), name";

function shopOf(r: Row): PosShop {
  const code = text(r.currency_code);
  return {
    id: String(r.id),
    companyId: String(r.company_id ?? ""),
    name: text(r.name) ?? "Boutique",
    currencyCode: code ?? DEFAULT_CURRENCY_CODE,
    currencyName: text(r.currency_name) ?? code ?? DEFAULT_CURRENCY_NAME,
  };
}

/** Stand-in shops for a company whose shops have not been synced: one per shop of its products. */
export function placeholderShops(rows: readonly Row[], companyId: string): PosShop[] {
  return rows.map((r, i) => {
    const currency = text(r.currency);
    return {
      id: String(r.shop_id),
      companyId,
      name: rows.length === 1 ? "Boutique" : `Boutique ${i + 1}`,
      currencyCode: currency ?? DEFAULT_CURRENCY_CODE,
      currencyName: currency ?? DEFAULT_CURRENCY_NAME,
    };
  });
}

function treasuryAccountOf(r: Row): PosTreasuryAccount {
  return {
    id: String(r.id),
    companyId: String(r.company_id ?? ""),
    shopId: text(r.shop_id),
    label: String(r.label ?? ""),
    type: text(r.type) ?? "cash",
    currencyCode: text(r.currency_code),
  };
}

function customerOf(r: Row): PosCustomer {
  const parts = [text(r.first_name), text(r.last_name)].filter((p): p is string => p !== null);
  return {
    id: String(r.id),
    name: text(r.name) ?? (parts.length > 0 ? parts.join(" ") : "Client"),
    email: text(r.email),
    phone: text(r.phone),
  };
}

function discountOf(r: Row): PosDiscount {
  const code = text(r.code);
  return {
    id: String(r.id),
    title: text(r.title) ?? code ?? "Remise",
    code,
    type: text(r.discount_type),
    value: num(r.discount_value) ?? 0,
    shopIds: idList(r.shop_ids),
  };
}

function taxOf(r: Row): PosTax {
  return {
    id: String(r.id),
    name: text(r.name) ?? "Taxe",
    rate: num(r.rate),
    fixedAmount: num(r.fixed_amount),
    isWithholding: num(r.is_withholding) === 1,
  };
}

/** Shops, treasury accounts, customers, offerable discounts (as of `now`, unix ms) and active taxes. */
export async function loadReferenceData(db: Database, companyId: string, now = Date.now()): Promise<PosReferenceData> {
  const [shops, placeholders, accounts, customers, discounts, taxes] = await Promise.all([
    db.select<Row[]>(SHOPS_SQL, [companyId]),
    db.select<Row[]>(PLACEHOLDER_SHOPS_SQL),
    db.select<Row[]>(TREASURY_SQL, [companyId]),
    db.select<Row[]>(CUSTOMERS_SQL, [companyId]),
    db.select<Row[]>(DISCOUNTS_SQL, [companyId, now, now]),
    db.select<Row[]>(TAXES_SQL, [companyId]),
  ]);
  return {
    shops: shops.length > 0 ? shops.map(shopOf) : placeholderShops(placeholders, companyId),
    treasuryAccounts: accounts.map(treasuryAccountOf),
    customers: customers.map(customerOf),
    discounts: discounts.map(discountOf),
    taxes: taxes.map(taxOf),
  };
}
