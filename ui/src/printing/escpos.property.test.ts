import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { EscPosWriter, encodeReceipt } from "./escpos";
import type { ReceiptData } from "./receiptData";
import { displayWidth } from "./receiptText";
import { printedLines, receipt } from "./test-support";

// Any code unit: lone surrogate halves, control characters (line feed, ESC, GS), accents to fold,
// wide and astral characters.
const unit = fc.oneof(
  fc.string({ unit: "grapheme", minLength: 1, maxLength: 1 }),
  fc.integer({ min: 0, max: 0xffff }).map((u) => String.fromCharCode(u)),
  fc.integer({ min: 0xd800, max: 0xdfff }).map((u) => String.fromCharCode(u)),
  fc.constantFrom("\n", "\r", "\t", "\x1b", "\x1d", "\x00", "\x7f", "é", "€", "’", "—", "œ", "😀", "👩‍👩‍👧", "Ａ"),
);
const text = (maxLength = 60) => fc.string({ unit, maxLength });

const anyNumber = fc.oneof(fc.double(), fc.integer(), fc.constantFrom(NaN, Infinity, -Infinity, -0, 1e300, -1e21));

function receiptOf(amount: fc.Arbitrary<number>, currency: fc.Arbitrary<string>, createdAt: fc.Arbitrary<number>) {
  const entry = fc.record({ label: text(), amount });
  return fc.record<ReceiptData>({
    reference: text(),
    orderId: text(),
    createdAt,
    shopName: text(),
    companyName: fc.option(text()),
    currency,
    cashier: fc.option(text()),
    customer: fc.option(fc.record({ name: text(), phone: fc.option(text()), email: fc.option(text()) })),
    note: fc.option(text(200)),
    lines: fc.array(fc.record({ title: text(), quantity: amount, unitPrice: amount, lineTotal: amount }), { maxLength: 5 }),
    subtotal: amount,
    discounts: fc.array(entry, { maxLength: 4 }),
    taxes: fc.array(entry, { maxLength: 4 }),
    total: amount,
    payments: fc.array(fc.record({ label: text(), amount, received: amount, change: amount }), { maxLength: 4 }),
    changeTotal: amount,
    qrContent: text(300),
    showQrCode: fc.boolean(),
  });
}

const options = fc.record(
  {
    width: fc.oneof(fc.constantFrom(32, 42), fc.integer({ min: -5, max: 100 })),
    openDrawer: fc.boolean(),
    cut: fc.boolean(),
  },
  { requiredKeys: [] },
);

const startsAndEnds = (bytes: Uint8Array) => {
  expect([...bytes.subarray(0, 3)]).toEqual([0x1b, 0x74, 0x04]);
  expect([...bytes.subarray(-2)]).toEqual([0x1b, 0x40]);
};

describe("encodeReceipt on any ReceiptData", () => {
  it("never throws, frames the stream and sends no command that the texts brought in", () => {
    fc.assert(
      fc.property(receiptOf(anyNumber, text(10), anyNumber), options, (data, opts) => {
        const bytes = encodeReceipt(data, opts);
        startsAndEnds(bytes);
        // Decoding throws on any command it does not know, so a stray ESC or GS shows here.
        const lines = printedLines(bytes);
        const width = opts.width === 42 ? 42 : 32;
        expect(lines.filter((l) => l === "-".repeat(width)).length).toBeGreaterThanOrEqual(3);
        expect(lines.filter((l) => l === "[tiroir]").length).toBe(opts.openDrawer ? 1 : 0);
      }),
    );
  });

  // Amounts whose text leaves at least two columns of label room: a wider amount cannot fit a
  // line at all, and the row layout then gives up padding rather than cut the amount.
  const fitting = fc.oneof(
    fc.constantFrom(NaN, Infinity, -Infinity, -0, 0),
    fc.double({ min: -1e12, max: 1e12, noNaN: true }),
  );
  const shortCurrency = fc.string({ unit: fc.integer({ min: 0, max: 0xffff }).map((u) => String.fromCharCode(u)), maxLength: 3 });

  it.each([32, 42])("makes every row line exactly %i columns wide", (width) => {
    fc.assert(
      fc.property(receiptOf(fitting, shortCurrency, fc.integer({ min: 0, max: 4_102_444_800_000 })), (data) => {
        const lines = printedLines(encodeReceipt(data, { width }));
        const separator = "-".repeat(width);
        // Every text element is one printed line, so the separator before the rows has a known place.
        const contact = [data.customer?.phone, data.customer?.email].filter(Boolean).length > 0;
        let at = 4 + (data.companyName ? 1 : 0) + (data.cashier ? 1 : 0);
        if (data.customer) at += 3 + (contact ? 1 : 0);
        at += 1 + 2 * data.lines.length;
        expect(lines[at]).toBe(separator);

        const totals = lines.slice(at + 1, lines.indexOf(separator, at + 1));
        const afterTotals = at + 2 + totals.length;
        const end = lines.findIndex((l, i) => i >= afterTotals && (l === "" || l === separator));
        const payments = lines.slice(afterTotals, end);
        expect(totals.length).toBeGreaterThanOrEqual(2 + data.discounts.length + data.taxes.length);
        expect(payments.length).toBeGreaterThanOrEqual(data.payments.length + (data.changeTotal > 0 ? 1 : 0));
        for (const row of [...totals, ...payments]) expect(displayWidth(row)).toBe(width);
      }),
    );
  });

  it("keeps the rows of the sample receipt whatever its labels", () => {
    fc.assert(
      fc.property(text(), text(), (label, title) => {
        const lines = printedLines(
          encodeReceipt(receipt({ payments: [{ label, amount: 1, received: 1, change: 0 }], lines: [{ title, quantity: 1, unitPrice: 1, lineTotal: 1 }] })),
        );
        expect(lines).toContain("Merci de votre achat");
        expect(lines.filter((l) => l.startsWith("TOTAL")).length).toBe(1);
      }),
    );
  });
});

describe("the QR code's data", () => {
  it("is at most 1 024 bytes without a control byte, and its stored length says exactly how many", () => {
    const long = fc.oneof(text(300), fc.string({ unit, minLength: 1000, maxLength: 3000 }));
    fc.assert(
      fc.property(long, (content) => {
        const bytes = new EscPosWriter(32).qr(content).bytes();
        const store = 3 + 9 + 8 + 8;
        const size = (bytes[store + 3] ?? 0) + 256 * (bytes[store + 4] ?? 0);
        const data = bytes.subarray(store + 8, store + 5 + size);
        expect(size - 3).toBe(data.length);
        expect(data.length).toBeLessThanOrEqual(1024);
        expect(data.every((b) => b >= 0x20 && b !== 0x7f)).toBe(true);
        expect([...bytes.subarray(store + 5 + size, store + 5 + size + 3)]).toEqual([0x1d, 0x28, 0x6b]);
      }),
    );
  });
});

describe("receipts that once printed wrong or failed", () => {
  it("sends control characters of a text as spaces: the row keeps its width and no command leaks", () => {
    const label = "Carte\nbleue\x1bp\x00";
    const bytes = encodeReceipt(receipt({ payments: [{ label, amount: 10000, received: 10000, change: 0 }] }));
    const lines = printedLines(bytes);
    expect(lines).toContain("Carte bleue p ".padEnd(21) + "10 000 FCFA");
    expect(lines).not.toContain("[tiroir]");
    expect(printedLines(encodeReceipt(receipt({ note: "Sans\u001dV0 piment" })))).toContain("Sans V0 piment");
  });

  it.each([NaN, 8.64e15 + 1, -Infinity])("prints an empty date line for the time %d instead of failing", (createdAt) => {
    const lines = printedLines(encodeReceipt(receipt({ createdAt })));
    expect(lines.slice(0, 4)).toEqual(["Boutique Centre", "", "#POS_K7QM_12", ""]);
    expect(lines).toContain("Merci de votre achat");
  });
});
