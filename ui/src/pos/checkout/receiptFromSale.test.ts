import { describe, expect, it } from "vitest";
import { encodeReceipt } from "../../printing/escpos";
import { printedLines } from "../../printing/test-support";
import { cartTotals } from "../cart/pricing";
import { cartWith, line } from "../cart/test-support";
import type { Cart, PosDiscount, PosShop, PosTax } from "../cart/types";
import { completedSale, type CompletedSale } from "./completedSale";
import { receiptFromSale } from "./receiptFromSale";
import { tender } from "./test-support";
import type { PaymentEntry } from "./types";

const shop: PosShop = { id: "s1", companyId: "co1", name: "Akwa", currencyCode: "XAF", currencyName: "FCFA" };
const NOW = new Date(2026, 11, 15, 19, 37, 56).getTime();

function discount(extra: Partial<PosDiscount> & Pick<PosDiscount, "id">): PosDiscount {
  return { title: extra.id, code: null, type: "percentage", value: 10, shopIds: [], ...extra };
}

function tax(extra: Partial<PosTax> & Pick<PosTax, "id">): PosTax {
  return { name: extra.id, rate: null, fixedAmount: null, isWithholding: false, ...extra };
}

/** A sale as checkout hands it over, its totals priced the way the cart prices them. */
function sale(
  cart: Cart,
  { discounts = [], taxes = [], tenders, ...extra }: { discounts?: PosDiscount[]; taxes?: PosTax[]; tenders?: PaymentEntry[] } & Partial<CompletedSale> = {},
): CompletedSale {
  const chosen = { ...cart, discountIds: discounts.map((d) => d.id), taxIds: taxes.map((t) => t.id) };
  const totals = cartTotals(chosen, { discounts, taxes });
  const built = completedSale(
    {
      sale: { id: "o1", reference: "#POS_K7QM_12" },
      shop,
      companyName: "Boulangerie Akwa",
      cashier: "Marie",
      cart: chosen,
      totals,
      tenders: tenders ?? [tender({ amount: totals.total, amountReceived: totals.total })],
      discounts,
      taxes,
      showQrCode: true,
    },
    NOW,
  );
  return { ...built, ...extra };
}

describe("receiptFromSale", () => {
  it("takes over the sale, its lines, totals and tenders", () => {
    const cart = cartWith(
      [line({ title: "Poulet DG", price: 2500, quantity: 2 }), line({ id: "v2", title: "Jus", price: 500, quantity: 1.5 })],
      { customer: { id: "c1", name: "Awa Diallo", phone: "+237 690 00 00 00", email: null }, note: "  Sans piment \n" },
    );
    const tenders = [
      tender({ methodLabel: "Orange Money", amount: 3000, amountReceived: 3000 }),
      tender({ methodLabel: "Espèces", amount: 2750, amountReceived: 5000, changeAmount: 2250 }),
    ];
    expect(receiptFromSale(sale(cart, { tenders }))).toEqual({
      reference: "#POS_K7QM_12",
      orderId: "o1",
      createdAt: NOW,
      shopName: "Akwa",
      companyName: "Boulangerie Akwa",
      currency: "FCFA",
      cashier: "Marie",
      customer: { name: "Awa Diallo", phone: "+237 690 00 00 00", email: null },
      note: "Sans piment",
      lines: [
        { title: "Poulet DG", quantity: 2, unitPrice: 2500, lineTotal: 5000 },
        { title: "Jus", quantity: 1.5, unitPrice: 500, lineTotal: 750 },
      ],
      subtotal: 5750,
      discounts: [],
      taxes: [],
      total: 5750,
      payments: [
        { label: "Orange Money", amount: 3000, received: 3000, change: 0 },
        { label: "Espèces", amount: 2750, received: 5000, change: 2250 },
      ],
      changeTotal: 2250,
      qrContent: "#POS_K7QM_12",
      showQrCode: true,
    });
  });

  it("shows each discount capped on its own, even when their sum is capped lower", () => {
    const data = receiptFromSale(
      sale(cartWith([line({ price: 100 })]), {
        discounts: [discount({ id: "d1", value: 60 }), discount({ id: "d2", type: "PERCENT", value: 60 })],
      }),
    );
    expect(data.discounts).toEqual([
      { label: "d1", amount: 60 },
      { label: "d2", amount: 60 },
    ]);
    expect(data.total).toBe(0);
  });

  it.each<[string, Partial<PosDiscount>, { label: string; amount: number }]>([
    ["fixed, below the subtotal", { type: "fixed", value: 300 }, { label: "Fidélité", amount: 300 }],
    ["fixed, above the subtotal", { type: null, value: 5000 }, { label: "Fidélité", amount: 1000 }],
    ["percent, label from the code", { title: "", code: "NOEL10" }, { label: "NOEL10", amount: 100 }],
    ["no title nor code", { title: "", code: null }, { label: "Remise", amount: 100 }],
  ])("discount %s", (_case, extra, shown) => {
    const data = receiptFromSale(sale(cartWith([line({ price: 1000 })]), { discounts: [discount({ id: "d1", title: "Fidélité", ...extra })] }));
    expect(data.discounts).toEqual([shown]);
  });

  it.each<[string, Partial<PosTax>, number]>([
    ["rate on the discounted base", { rate: 19.25 }, 154],
    ["withholding", { rate: 5, isWithholding: true }, -40],
    ["fixed amount", { fixedAmount: 250, rate: 19.25 }, 250],
    ["fixed withholding", { fixedAmount: 250, isWithholding: true }, -250],
    ["a fixed amount of 0 leaves the rate", { fixedAmount: 0, rate: 10 }, 80],
    ["no rate", { rate: null }, 0],
  ])("tax: %s", (_case, extra, amount) => {
    const data = receiptFromSale(
      sale(cartWith([line({ price: 1000 })]), {
        discounts: [discount({ id: "d1", type: "fixed", value: 200 })],
        taxes: [tax({ id: "TVA", ...extra })],
      }),
    );
    expect(data.taxes).toEqual([{ label: "TVA", amount }]);
  });

  it("withholds 5 % of a 1 000 base as -50", () => {
    const data = receiptFromSale(sale(cartWith([line({ price: 1000 })]), { taxes: [tax({ id: "Précompte", rate: 5, isWithholding: true })] }));
    expect(data.taxes).toEqual([{ label: "Précompte", amount: -50 }]);
    expect(data.total).toBe(950);
  });

  it("takes no tax on a base the discounts brought below zero", () => {
    const data = receiptFromSale(
      sale(cartWith([line({ price: 100 })]), {
        discounts: [discount({ id: "d1", value: 60 }), discount({ id: "d2", value: 60 })],
        taxes: [tax({ id: "TVA", rate: 19.25 })],
      }),
    );
    expect(data.taxes).toEqual([{ label: "TVA", amount: 0 }]);
  });

  it.each<[string, string | undefined, string | null]>([
    ["blank note", "   \n", null],
    ["empty note", "", null],
  ])("%s gives no note", (_case, note, shown) => {
    expect(receiptFromSale(sale(cartWith([line()], { note })))).toMatchObject({ note: shown, customer: null });
  });

  it("prints Vorena and no currency without a shop, and prints the code without a flag", () => {
    const data = receiptFromSale({
      ...sale(cartWith([line()])),
      shop: undefined as unknown as PosShop,
      showQrCode: undefined as unknown as boolean,
    });
    expect(data).toMatchObject({ shopName: "Vorena", currency: "", showQrCode: true });
  });

  it("keeps the company's choice not to print the code", () => {
    expect(receiptFromSale(sale(cartWith([line()]), { showQrCode: false })).showQrCode).toBe(false);
  });
});

describe("the receipt of a sale on paper", () => {
  it("prints each of two 60 % discounts on 100 as 60", () => {
    const cart = cartWith([line({ price: 100 })], { discountIds: ["d1", "d2"] });
    const discounts = ["d1", "d2"].map((id) => ({ id, title: `Promo ${id}`, code: null, type: "percent", value: 60, shopIds: [] }));
    const sale = completedSale({
      sale: { id: "o1", reference: "#POS_K7QM_12" },
      shop: { id: "s1", companyId: "co1", name: "Akwa", currencyCode: "XAF", currencyName: "FCFA" },
      companyName: null,
      cashier: null,
      cart,
      totals: { subtotal: 100, discountTotal: 100, taxTotal: 0, total: 0 },
      tenders: [tender({ amount: 0, amountReceived: 0 })],
      discounts,
      taxes: [],
      showQrCode: false,
    });
    const lines = printedLines(encodeReceipt(receiptFromSale(sale)));
    expect(lines).toContain("Promo d1" + " ".repeat(16) + "-60 FCFA");
    expect(lines).toContain("Promo d2" + " ".repeat(16) + "-60 FCFA");
    expect(lines).toContain("TOTAL" + " ".repeat(21) + "0 FCFA");
  });
});
