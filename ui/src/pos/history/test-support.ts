// Orders of the history for the pure tests: a paid till sale unless told otherwise.
import type { PosShop } from "../cart/types";
import type { OrderSummary } from "./types";

export const shop = (id: string, name: string, currencyName = "FCFA"): PosShop => ({
  id, companyId: "co1", name, currencyCode: "XAF", currencyName,
});

export function orderSummary(extra: Partial<OrderSummary> = {}): OrderSummary {
  return {
    id: "o1",
    reference: "#POS_K7QM_12",
    status: "pending",
    source: "POS",
    currency: "XAF",
    subtotal: 5000,
    discountTotal: 0,
    taxTotal: 0,
    amount: 5000,
    billingStatus: "paid",
    shopId: "s1",
    createdAt: new Date(2024, 2, 5, 14, 30).getTime(),
    syncStatus: "pending",
    customerName: null,
    note: null,
    lines: [{ title: "Poulet DG", price: 2500, quantity: 2 }],
    payments: [{ label: "Espèces", amount: 5000 }],
    ...extra,
  };
}
