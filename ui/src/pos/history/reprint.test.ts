// The receipt printed again from an order of the history.
import { describe, expect, it } from "vitest";
import { canReprint, reprintReceiptData } from "./reprint";
import { orderSummary, shop } from "./test-support";

const context = { shop: shop("s1", "Akwa", "FCFA"), companyName: "Boulangerie Akwa", cashier: "Marie", showQrCode: true, reprintedAt: Date.UTC(2026, 11, 16, 18, 30) };

describe("reprintReceiptData", () => {
  it("rebuilds the receipt from what the order stored", () => {
    const order = orderSummary({
      customerName: "Awa Diallo",
      note: "Sans piment",
      subtotal: 6000,
      discountTotal: 500,
      taxTotal: -300,
      amount: 5200,
      lines: [
        { title: "Poulet DG", price: 2500, quantity: 2 },
        { title: null, price: 1000, quantity: 1 },
      ],
      payments: [
        { label: "Espèces", amount: 3000 },
        { label: "mobile_money", amount: 2200 },
      ],
    });
    expect(reprintReceiptData(order, context)).toEqual({
      reference: "#POS_K7QM_12",
      orderId: "o1",
      createdAt: order.createdAt,
      shopName: "Akwa",
      companyName: "Boulangerie Akwa",
      currency: "FCFA",
      cashier: "Marie",
      customer: { name: "Awa Diallo", phone: null, email: null },
      note: "Sans piment",
      lines: [
        { title: "Poulet DG", quantity: 2, unitPrice: 2500, lineTotal: 5000 },
        { title: "Produit", quantity: 1, unitPrice: 1000, lineTotal: 1000 },
      ],
      subtotal: 6000,
      discounts: [{ label: "Remises", amount: 500 }],
      taxes: [{ label: "Taxes", amount: -300 }],
      total: 5200,
      payments: [
        { label: "Espèces", amount: 3000, received: 3000, change: 0 },
        { label: "mobile_money", amount: 2200, received: 2200, change: 0 },
      ],
      changeTotal: 0,
      qrContent: "#POS_K7QM_12",
      showQrCode: true,
      reprintedAt: context.reprintedAt,
    });
  });

  it("has no customer, discounts or taxes when the order has none", () => {
    const receipt = reprintReceiptData(orderSummary(), context);
    expect(receipt).toMatchObject({ customer: null, note: null, discounts: [], taxes: [] });
  });

  it.each<[string, Parameters<typeof reprintReceiptData>[1], string, string]>([
    ["a loaded shop", context, "Akwa", "FCFA"],
    ["no shop: the order's currency", { ...context, shop: null }, "Vorena", "XAF"],
  ])("names the shop and currency for %s", (_case, ctx, shopName, currency) => {
    expect(reprintReceiptData(orderSummary(), ctx)).toMatchObject({ shopName, currency });
  });

  it("falls back to an empty currency", () => {
    expect(reprintReceiptData(orderSummary({ currency: null }), { ...context, shop: null }).currency).toBe("");
  });

  it("is offered only for an order with its lines", () => {
    expect(canReprint(orderSummary())).toBe(true);
    expect(canReprint(orderSummary({ lines: [] }))).toBe(false);
  });
});
