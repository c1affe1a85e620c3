// What checkout hands to receipt printing once a sale is stored.
import type { Cart, CartTotals, PosDiscount, PosShop, PosTax } from "../cart/types";
import type { PaymentEntry, SaleResult } from "./types";

export interface CompletedSale {
  reference: string;
  orderId: string;
  /** Unix ms at which the receipt is built. */
  createdAt: number;
  shop: PosShop;
  /** The signed-in user's company name. */
  companyName: string | null;
  /** The signed-in user's name. */
  cashier: string | null;
  cart: Cart;
  totals: CartTotals;
  payments: PaymentEntry[];
  discounts: PosDiscount[];
  taxes: PosTax[];
  showQrCode: boolean;
}

export interface CompletedSaleParts {
  sale: SaleResult;
  shop: PosShop;
  companyName: string | null;
  cashier: string | null;
  cart: Cart;
  totals: CartTotals;
  tenders: readonly PaymentEntry[];
  discounts: readonly PosDiscount[];
  taxes: readonly PosTax[];
  showQrCode: boolean;
}

export function completedSale(parts: CompletedSaleParts, now: number = Date.now()): CompletedSale {
  return {
    reference: parts.sale.reference,
    orderId: parts.sale.id,
    createdAt: now,
    shop: parts.shop,
    companyName: parts.companyName,
    cashier: parts.cashier,
    cart: parts.cart,
    totals: parts.totals,
    payments: [...parts.tenders],
    discounts: [...parts.discounts],
    taxes: [...parts.taxes],
    showQrCode: parts.showQrCode,
  };
}
