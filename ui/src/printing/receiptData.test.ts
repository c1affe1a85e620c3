import { describe, expect, it } from "vitest";
import { testReceipt } from "./receiptData";

const NOW = new Date(2026, 11, 15, 19, 37, 56).getTime();

describe("testReceipt", () => {
  it("is the fixed demonstration receipt, its code naming the transport", () => {
    expect(testReceipt("bluetooth", NOW)).toEqual({
      reference: "#POS_ORDER_TEST",
      orderId: "test",
      createdAt: NOW,
      shopName: "Ma boutique",
      companyName: null,
      currency: "FCFA",
      cashier: null,
      customer: null,
      note: "Impression de test",
      lines: [{ title: "Article de démonstration", quantity: 1, unitPrice: 1000, lineTotal: 1000 }],
      subtotal: 1000,
      discounts: [],
      taxes: [],
      total: 1000,
      payments: [{ label: "Espèces", amount: 1000, received: 1000, change: 0 }],
      changeTotal: 0,
      qrContent: "test:bluetooth",
      showQrCode: true,
    });
  });

  it.each([
    ["the till's shop", "Boutique Akwa", "Boutique Akwa"],
    ["no shop yet", null, "Ma boutique"],
    ["a blank shop name", "  ", "Ma boutique"],
  ])("names %s", (_case, shop, printed) => {
    expect(testReceipt("network", NOW, shop).shopName).toBe(printed);
  });
});
