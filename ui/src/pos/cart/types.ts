// The cart and what it is priced against. Cart and CartItem are stored as JSON in
// `pos_drafts.cart_json`: their field names are a stored format.
import type { CatalogItem } from "../catalogue/types";

export interface PosShop {
  id: string;
  companyId: string;
  name: string;
  currencyCode: string;
  currencyName: string;
}

export interface PosTreasuryAccount {
  id: string;
  companyId: string;
  shopId: string | null;
  label: string;
  type: string;
  currencyCode: string | null;
}

/** A customer as the cart holds it; those found online also carry their name parts and type. */
export interface PosCustomer {
  id: string;
  name: string;
  email: string | null;
  phone: string | null;
  firstName?: string | null;
  lastName?: string | null;
  companyName?: string | null;
  type?: string | null;
}

export interface PosDiscount {
  id: string;
  title: string;
  code: string | null;
  type: string | null;
  value: number;
  /** Empty: offered in every shop. */
  shopIds: string[];
}

export interface PosTax {
  id: string;
  name: string;
  rate: number | null;
  fixedAmount: number | null;
  isWithholding: boolean;
}

export interface PosReferenceData {
  shops: PosShop[];
  treasuryAccounts: PosTreasuryAccount[];
  customers: PosCustomer[];
  discounts: PosDiscount[];
  taxes: PosTax[];
}

/** The company's `variables`, `settings` and the user's `permissions`, each null unless well formed. */
export interface CompanyFlagSources {
  variables: Record<string, unknown> | null;
  settings: Record<string, unknown> | null;
  permissions: string[] | null;
}

/** What the flags mean to the till. */
export interface CompanyFlags {
  allowNegativeStock: boolean;
  showQrCodeOnReceipt: boolean;
  autoAssignProfessional: boolean;
  cashControlEnabled: boolean;
  permissions: string[] | null;
}

export interface SelectedOption {
  menuId: string;
  menuName: string;
  optionId: string;
  optionName: string;
  priceAdjustment: number;
}

export interface BookedProfessional {
  userId: string;
  label: string;
  /** Local "YYYY-MM-DDTHH:mm", or null. */
  startDatetime: string | null;
}

export interface CartItem extends CatalogItem {
  quantity: number;
  selectedOptions?: SelectedOption[];
  professionals?: BookedProfessional[];
}

export interface Cart {
  shopId: string;
  customer: PosCustomer | null;
  items: CartItem[];
  discountIds: string[];
  taxIds: string[];
  note: string;
}

export interface CartTotals {
  subtotal: number;
  discountTotal: number;
  taxTotal: number;
  total: number;
}

export interface PosDraft {
  id: string;
  savedAt: number;
  cart: Cart;
}
