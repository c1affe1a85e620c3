// The receipt record of a sale just stored, built where the sale is: printing renders it.
import { FALLBACK_SHOP_NAME, type ReceiptData } from "../../printing/receiptData";
import { hasFixedAmount, isPercentDiscount } from "../cart/pricing";
import type { CompletedSale } from "./completedSale";

const FALLBACK_DISCOUNT_LABEL = "Remise";

/**
 * The receipt of a sale just stored. Each discount is shown with its own amount, capped at the
 * subtotal on its own, so two large discounts may show more than the discount total they add up to.
 */
export function receiptFromSale(sale: CompletedSale): ReceiptData {
  const { cart, totals } = sale;
  // Older callers may hand over a sale without its shop.
  const shop = sale.shop ?? null;
  const taxBase = Math.max(0, totals.subtotal - totals.discountTotal);
  const note = cart.note.trim();
  return {
    reference: sale.reference,
    orderId: sale.orderId,
    createdAt: sale.createdAt,
    shopName: shop?.name ?? FALLBACK_SHOP_NAME,
    companyName: sale.companyName,
    currency: shop?.currencyName ?? "",
    cashier: sale.cashier,
    customer: cart.customer
      ? { name: cart.customer.name, phone: cart.customer.phone, email: cart.customer.email }
      : null,
    note: note === "" ? null : note,
    lines: cart.items.map((item) => ({
      title: item.title,
      quantity: item.quantity,
      unitPrice: item.price,
      lineTotal: item.price * item.quantity,
    })),
    subtotal: totals.subtotal,
    discounts: sale.discounts.map((d) => {
      const raw = isPercentDiscount(d) ? (totals.subtotal * d.value) / 100 : d.value;
      return { label: d.title || d.code || FALLBACK_DISCOUNT_LABEL, amount: Math.min(totals.subtotal, raw) };
    }),
    taxes: sale.taxes.map((t) => {
      const raw = hasFixedAmount(t) ? t.fixedAmount : (taxBase * (t.rate ?? 0)) / 100;
      return { label: t.name, amount: t.isWithholding ? -raw : raw };
    }),
    total: totals.total,
    payments: sale.payments.map((p) => ({
      label: p.methodLabel,
      amount: p.amount,
      received: p.amountReceived,
      change: p.changeAmount,
    })),
    changeTotal: sale.payments.reduce((sum, p) => sum + p.changeAmount, 0),
    qrContent: sale.reference,
    // A sale handed over without the company's flag still gets its code.
    showQrCode: sale.showQrCode ?? true,
  };
}
