import { describe, expect, it } from "vitest";
import { EscPosWriter, cp437Byte, encodeReceipt } from "./escpos";
import type { ReceiptData } from "./receiptData";
import { displayWidth } from "./receiptText";
import { RESET, bytesOf, printedLines, receipt } from "./test-support";

const LEFT = [0x1b, 0x61, 0x00];
const QR_SETUP = [
  [0x1b, 0x61, 0x01],
  [0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00],
  [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, 0x03],
  [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x30],
].flat();
const QR_PRINT = [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30];

const written = (width: number, write: (w: EscPosWriter) => void): number[] => {
  const w = new EscPosWriter(width);
  write(w);
  return [...w.bytes()];
};

/** Where a byte sequence first occurs in a stream, -1 when it does not. */
function indexOf(stream: Uint8Array, seq: number[], from = 0): number {
  outer: for (let i = from; i <= stream.length - seq.length; i++) {
    for (let j = 0; j < seq.length; j++) if (stream[i + j] !== seq[j]) continue outer;
    return i;
  }
  return -1;
}

describe("EscPosWriter elements", () => {
  it.each<[string, (w: EscPosWriter) => void, (string | number[])[]]>([
    ["plain text", (w) => w.text("Client"), ["Client", [0x0a], RESET]],
    [
      "centred bold double-height text",
      (w) => w.text("Akwa", { align: "center", bold: true, doubleHeight: true }),
      [[0x1b, 0x61, 0x01, 0x1b, 0x45, 0x01, 0x1d, 0x21, 0x01], "Akwa", [0x0a], RESET],
    ],
    ["right-aligned text", (w) => w.text("500 FCFA", { align: "right" }), [[0x1b, 0x61, 0x02], "500 FCFA", [0x0a], RESET]],
    ["text left as UTF-8", (w) => w.text("œuf 5 €"), [[0xc5, 0x93], "uf 5 ", [0xe2, 0x82, 0xac, 0x0a], RESET]],
    ["blank line", (w) => w.blank(), [[0x0a], RESET]],
    ["separator", (w) => w.separator(), ["-".repeat(32), [0x0a], RESET]],
    ["drawer pulse", (w) => w.drawer(), [[0x1b, 0x70, 0x00, 0x19, 0x78], RESET]],
    ["cut", (w) => w.cut(), [[0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x1d, 0x56, 0x30], RESET]],
    ["stream start", (w) => w.start(), [[0x1b, 0x74, 0x04]]],
    ["stream end", (w) => w.end(), [[0x1b, 0x40]]],
  ])("%s", (_case, write, expected) => {
    expect(written(32, write)).toEqual(bytesOf(...expected));
  });

  it("draws a 42-column separator at width 42", () => {
    expect(written(42, (w) => w.separator())).toEqual(bytesOf("-".repeat(42), [0x0a], RESET));
  });

  describe("row", () => {
    it("pads the label so the amount ends at the right margin", () => {
      expect(written(32, (w) => w.row("Sous-total", "1 000 FCFA"))).toEqual(
        bytesOf(LEFT, "Sous-total" + " ".repeat(12), RESET, LEFT, "1 000 FCFA", RESET, [0x0a], RESET),
      );
    });

    it("continues a long label under the amount, every line W columns wide", () => {
      const label = "Paiement mobile Orange Money Cameroun";
      expect(written(32, (w) => w.row(label, "5 000 FCFA"))).toEqual(
        bytesOf(
          LEFT, "Paiement mobile Orange", RESET, LEFT, "5 000 FCFA", RESET, [0x0a],
          LEFT, " Money Cameroun" + " ".repeat(7), RESET, " ".repeat(10), [0x0a],
          RESET,
        ),
      );
    });

    it.each<[number, string, string]>([
      [32, "Paiement par carte bancaire internationale Visa", "15 000 FCFA"],
      [42, "Paiement par carte bancaire internationale Visa Premier", "15 000 FCFA"],
      [32, "Crème brûlée à l'œuf et à la vanille de Madagascar", "1 500 €"],
      [32, "Exactly twenty-two ch", "10 000 FCFA"],
    ])("width %s: %j lines up", (width, label, amount) => {
      const lines = printedLines(new Uint8Array(written(width, (w) => w.row(label, amount))));
      expect(lines.length).toBeGreaterThan(0);
      for (const l of lines) expect(displayWidth(l)).toBe(width);
      expect(lines[0]?.endsWith(amount)).toBe(true);
      // Nothing of the label is lost or repeated across the lines.
      const labelParts = lines.map((l, i) => (i === 0 ? l.slice(0, l.length - amount.length) : l));
      expect(labelParts.join("").replace(/ /g, "")).toBe(label.replace(/ /g, ""));
    });

    it("counts a non-ASCII unit as two columns when breaking", () => {
      // 20 columns of room: ten é fill it, the eleventh starts a new line.
      const lines = printedLines(new Uint8Array(written(32, (w) => w.row("éééééééééééé", "1 200,5 FCFA"))));
      expect(lines).toEqual(["é".repeat(10) + "1 200,5 FCFA", "éé" + " ".repeat(16) + " ".repeat(12)]);
    });

    it("gives an empty label one line of blank room", () => {
      expect(written(32, (w) => w.row("", "500 FCFA"))).toEqual(bytesOf(" ".repeat(24), LEFT, "500 FCFA", RESET, [0x0a], RESET));
    });
  });

  describe("qr", () => {
    it("stores 12 bytes of data with pL 0F, pH 00 between setup and print", () => {
      expect(written(32, (w) => w.qr("#POS_K7QM_12"))).toEqual(
        bytesOf(QR_SETUP, [0x1d, 0x28, 0x6b, 0x0f, 0x00, 0x31, 0x50, 0x30], "#POS_K7QM_12", QR_PRINT, RESET),
      );
    });

    it("gives the length little-endian past 255 bytes", () => {
      const bytes = written(32, (w) => w.qr("x".repeat(300)));
      expect(bytes.slice(QR_SETUP.length, QR_SETUP.length + 8)).toEqual([0x1d, 0x28, 0x6b, 0x2f, 0x01, 0x31, 0x50, 0x30]);
      expect(bytes.length).toBe(QR_SETUP.length + 8 + 300 + QR_PRINT.length + RESET.length);
    });

    it("leaves control characters out of the data and counts only what is sent", () => {
      const bytes = written(32, (w) => w.qr("#POS\n_K7\x1bp\x00\x19x\u0085_1\x7f"));
      expect(bytes).toEqual(bytesOf(QR_SETUP, [0x1d, 0x28, 0x6b, 0x0e, 0x00, 0x31, 0x50, 0x30], "#POS_K7px_1", QR_PRINT, RESET));
    });

    it("stores at most 1 024 bytes, so the length never wraps past its two bytes", () => {
      const bytes = written(32, (w) => w.qr("é".repeat(70_000)));
      expect(bytes.slice(QR_SETUP.length, QR_SETUP.length + 5)).toEqual([0x1d, 0x28, 0x6b, 0x03, 0x04]);
      expect(bytes.length).toBe(QR_SETUP.length + 8 + 1024 + QR_PRINT.length + RESET.length);
    });

    it("sends the data in code page 437, '?' for what the page lacks", () => {
      const bytes = written(32, (w) => w.qr("Çé£½░■µ\u00a0€œ🙂"));
      const data = bytes.slice(QR_SETUP.length + 8, bytes.length - QR_PRINT.length - RESET.length);
      expect(data).toEqual([0x80, 0x82, 0x9c, 0xab, 0xb0, 0xfe, 0xe6, 0xff, 0x3f, 0x3f, 0x3f]);
      expect(bytes[QR_SETUP.length + 3]).toBe(11 + 3);
    });
  });

  it.each<[number, number]>([
    [0x41, 0x41],
    [0xe9, 0x82],
    [0x2592, 0xb1],
    [0x03c0, 0xe3],
    [0x20ac, 0x3f],
  ])("cp437Byte(%s) = %s", (codePoint, byte) => {
    expect(cp437Byte(codePoint)).toBe(byte);
  });

  it("grows its buffer without losing what was written", () => {
    const write = (w: EscPosWriter) => {
      for (let i = 0; i < 50; i++) w.row(`Article ${i} avec un nom assez long`, `${i} 000 FCFA`).qr(`#POS_${i}`);
    };
    const small = new EscPosWriter(32, 1);
    write(small);
    expect([...small.bytes()]).toEqual(written(32, write));
  });
});

describe("encodeReceipt", () => {
  it("lays a full receipt out as the paper shows it", () => {
    const data = receipt({
      companyName: "Boulangerie Akwa",
      cashier: "Marie Ébodé",
      customer: { name: "Awa Diallo", phone: "+237 690", email: "awa@example.cm" },
      note: "Sans piment – merci",
      lines: [
        { title: "Poulet DG", quantity: 2, unitPrice: 5000, lineTotal: 10000 },
        { title: "Jus d’ananas", quantity: 1.5, unitPrice: 1000, lineTotal: 1500 },
      ],
      subtotal: 11500,
      discounts: [{ label: "Fidélité", amount: 500 }],
      taxes: [{ label: "Précompte", amount: -550 }],
      total: 10450,
      payments: [
        { label: "Paiement mobile Orange Money Cameroun", amount: 5000, received: 5000, change: 0 },
        { label: "Espèces", amount: 5450, received: 6000, change: 550 },
      ],
      changeTotal: 550,
    });
    expect(printedLines(encodeReceipt(data, { openDrawer: true }))).toEqual([
      "Boulangerie Akwa",
      "Boutique Centre",
      "",
      "#POS_K7QM_12",
      "15/12/2026 19:37:56",
      "Caissier: Marie Ebode",
      "-".repeat(32),
      "Client",
      "Awa Diallo",
      "+237 690 awa@example.cm",
      "-".repeat(32),
      "2 x Poulet DG",
      "10 000 FCFA",
      "1.5 x Jus d'ananas",
      "1 500 FCFA",
      "-".repeat(32),
      "Sous-total           11 500 FCFA",
      "Fidelite               -500 FCFA",
      "Precompte              -550 FCFA",
      "TOTAL                10 450 FCFA",
      "-".repeat(32),
      "Paiement mobile Orange5 000 FCFA",
      " Money Cameroun                 ",
      "Especes               6 000 FCFA",
      "Monnaie rendue          550 FCFA",
      "-".repeat(32),
      "Sans piment - merci",
      "",
      "Merci de votre achat",
      "",
      "[QR #POS_K7QM_12]",
      "[tiroir]",
      "",
      "",
      "",
      "",
      "",
      "[coupe]",
    ]);
  });

  it("lays the bare receipt out without the optional parts", () => {
    expect(printedLines(encodeReceipt(receipt({ showQrCode: false, currency: "" }), { cut: false }))).toEqual([
      "Boutique Centre",
      "",
      "#POS_K7QM_12",
      "15/12/2026 19:37:56",
      "-".repeat(32),
      "2 x Poulet DG",
      "10 000",
      "-".repeat(32),
      "Sous-total" + " ".repeat(16) + "10 000",
      "TOTAL" + " ".repeat(21) + "10 000",
      "-".repeat(32),
      "Especes" + " ".repeat(19) + "10 000",
      "",
      "Merci de votre achat",
      "",
    ]);
  });

  it("starts with the code table and the heading's style, and ends cut then initialised", () => {
    const bytes = [...encodeReceipt(receipt())];
    expect(bytes.slice(0, 12)).toEqual([0x1b, 0x74, 0x04, 0x1b, 0x61, 0x01, 0x1b, 0x45, 0x01, 0x1d, 0x21, 0x01]);
    expect(bytes.slice(-17)).toEqual([0x1d, 0x56, 0x30, ...RESET, 0x1b, 0x40]);
  });

  describe("on a reprint", () => {
    const reprintedAt = new Date(2026, 11, 16, 18, 30, 5).getTime();
    const CODE_TABLE = [0x1b, 0x74, 0x04];

    it.each([32, 42])("heads with DUPLICATA in double size and the reprint's date, every other byte as the first print's (%s columns)", (width) => {
      const first = [...encodeReceipt(receipt(), { width, openDrawer: true })];
      const copy = [...encodeReceipt(receipt({ reprintedAt }), { width, openDrawer: true })];
      expect(copy).toEqual(
        bytesOf(
          CODE_TABLE,
          [0x1b, 0x61, 0x01, 0x1b, 0x45, 0x01, 0x1d, 0x21, 0x11], "DUPLICATA", [0x0a], RESET,
          [0x1b, 0x61, 0x01], "Reimprime le 16/12/2026 18:30:05", [0x0a], RESET,
          first.slice(CODE_TABLE.length),
        ),
      );
    });

    it.each<[string, number | null | undefined]>([
      ["without a reprint date", undefined],
      ["with a null one", null],
    ])("is never marked on a first print (%s)", (_case, value) => {
      const bytes = encodeReceipt(receipt({ reprintedAt: value }));
      expect(printedLines(bytes).some((l) => l.includes("DUPLICATA") || l.includes("Reimprime"))).toBe(false);
      expect(indexOf(bytes, [0x1d, 0x21, 0x11])).toBe(-1);
    });
  });

  it("ends on the reset and the initialisation without a cut", () => {
    const bytes = encodeReceipt(receipt(), { cut: false });
    expect(indexOf(bytes, [0x1d, 0x56])).toBe(-1);
    expect([...bytes.slice(-14)]).toEqual([...RESET, 0x1b, 0x40]);
  });

  it.each<[number | undefined, number]>([
    [undefined, 32],
    [32, 32],
    [42, 42],
    [40, 32],
    [80, 32],
  ])("width option %s prints %s columns", (width, columns) => {
    const lines = printedLines(encodeReceipt(receipt({ customer: { name: "Awa", phone: null, email: null } }), { width }));
    const separators = lines.filter((l) => /^-+$/.test(l));
    expect(separators).toHaveLength(4);
    for (const s of separators) expect(s).toBe("-".repeat(columns));
    expect(lines.find((l) => l.startsWith("TOTAL"))).toHaveLength(columns);
  });

  it("prepares titles and labels but never the currency", () => {
    const data = receipt({
      currency: "€",
      lines: [{ title: "Café crème", quantity: 2, unitPrice: 5000, lineTotal: 10000 }],
      payments: [{ label: "Carte €", amount: 10000, received: 10000, change: 0 }],
    });
    const bytes = encodeReceipt(data);
    const lines = printedLines(bytes);
    expect(lines).toContain("2 x Cafe creme");
    expect(lines).toContain("10 000 €");
    // The amount's € is two columns wide, so the label has 32 - 9 columns of room.
    expect(lines).toContain("Carte EUR" + " ".repeat(14) + "10 000 €");
    expect(indexOf(bytes, bytesOf("10 000 ", [0xe2, 0x82, 0xac]))).toBeGreaterThan(0);
  });

  it("shows what was handed over, and the change only when there is some", () => {
    const withChange = printedLines(
      encodeReceipt(receipt({ total: 12500, payments: [{ label: "Espèces", amount: 12500, received: 15000, change: 2500 }], changeTotal: 2500 })),
    );
    expect(withChange).toContain("Especes              15 000 FCFA");
    expect(withChange).toContain("Monnaie rendue" + " ".repeat(8) + "2 500 FCFA");

    const exact = printedLines(encodeReceipt(receipt()));
    expect(exact.some((l) => l.startsWith("Monnaie rendue"))).toBe(false);
  });

  it("prints a 5 % withholding on 1 000 as -50", () => {
    const data = receipt({ subtotal: 1000, taxes: [{ label: "Précompte 5 %", amount: -50 }], total: 950 });
    expect(printedLines(encodeReceipt(data))).toContain("Precompte 5 %" + " ".repeat(11) + "-50 FCFA");
  });

  it("pulses the drawer after the QR code and before the cut's feed", () => {
    const bytes = encodeReceipt(receipt(), { openDrawer: true });
    const qrPrint = indexOf(bytes, QR_PRINT);
    const pulse = indexOf(bytes, [0x1b, 0x70, 0x00, 0x19, 0x78]);
    const cut = indexOf(bytes, [0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x1d, 0x56, 0x30]);
    expect(qrPrint).toBeGreaterThan(0);
    expect(pulse).toBe(qrPrint + QR_PRINT.length + RESET.length + 1 + RESET.length);
    expect(cut).toBe(pulse + 5 + RESET.length);
  });

  it("sends no pulse unless asked", () => {
    expect(indexOf(encodeReceipt(receipt()), [0x1b, 0x70])).toBe(-1);
  });

  it("sends no QR command and no extra blank line when the code is not shown", () => {
    const bytes = encodeReceipt(receipt({ showQrCode: false }));
    expect(indexOf(bytes, [0x1d, 0x28, 0x6b])).toBe(-1);
    const thanks = indexOf(bytes, bytesOf("Merci de votre achat"));
    expect([...bytes.slice(thanks + 20)]).toEqual([0x0a, ...RESET, 0x0a, ...RESET, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x1d, 0x56, 0x30, ...RESET, 0x1b, 0x40]);
  });

  it.each<[string, string | null, string | null, string[]]>([
    ["phone and e-mail", "+237 690", "awa@example.cm", ["Awa Diallo", "+237 690 awa@example.cm"]],
    ["phone alone", "+237 690", null, ["Awa Diallo", "+237 690"]],
    ["e-mail alone", null, "awa@example.cm", ["Awa Diallo", "awa@example.cm"]],
    ["neither", null, null, ["Awa Diallo"]],
  ])("customer with %s", (_case, phone, email, shown) => {
    const lines = printedLines(encodeReceipt(receipt({ customer: { name: "Awa Diallo", phone, email } })));
    const at = lines.indexOf("Client");
    expect(lines[at - 1]).toBe("-".repeat(32));
    expect(lines.slice(at + 1, at + 1 + shown.length + 1)).toEqual([...shown, "-".repeat(32)]);
  });

  it("heads with the shop alone when there is no company name", () => {
    expect(printedLines(encodeReceipt(receipt({ companyName: null }))).slice(0, 2)).toEqual(["Boutique Centre", ""]);
  });
});

describe("a receipt whose platform texts run away", () => {
  // 70 000 + 3 modulo 65 536 is 4 467: a printer reading the stored length would take the data
  // after the first 4 464 bytes as commands, here a drawer pulse.
  const pulseAt = 4464;
  const reference = "R".repeat(pulseAt) + "\x1bp\x00\x19x" + "R".repeat(70_000 - pulseAt - 5);

  it("prints a 70 000-character reference cut short, with a bounded QR code and no stray command", () => {
    const lines = printedLines(encodeReceipt(receipt({ reference, qrContent: reference })));
    expect(lines).not.toContain("[tiroir]");
    expect(lines).toContain("R".repeat(256));
    const qr = lines.find((l) => l.startsWith("[QR "));
    expect(qr).toBe(`[QR ${"R".repeat(1024)}]`);
    expect(lines).toContain("Merci de votre achat");
  });

  it("cuts every other text of the record too", () => {
    const long = "N".repeat(5000);
    const lines = printedLines(
      encodeReceipt(
        receipt({
          shopName: long,
          cashier: long,
          note: long,
          lines: [{ title: long, quantity: 1, unitPrice: 1, lineTotal: 1 }],
          payments: [{ label: long, amount: 1, received: 1, change: 0 }],
        }),
      ),
    );
    const longest = Math.max(...lines.map((l) => l.length));
    expect(longest).toBe(1000);
    expect(lines.join("\n").length).toBeLessThan(6000);
  });

  // Each printed once: what reaches the paper is the label cut to its cap, wrapped or not.
  it.each([
    ["a discount", { discounts: [{ label: "N".repeat(5000), amount: 1 }] }],
    ["a tax", { taxes: [{ label: "N".repeat(5000), amount: 1 }] }],
    ["the customer", { customer: { name: "N".repeat(5000), phone: null, email: null } }],
    ["the company", { companyName: "N".repeat(5000) }],
  ] as const)("cuts the label of %s to the cap of a line title", (_, extra) => {
    const printed = printedLines(encodeReceipt(receipt(extra as Partial<ReceiptData>))).join("");
    expect(printed.split("N").length - 1).toBe(256);
  });
});
