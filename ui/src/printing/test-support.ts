// Receipt tests: a stream decoded back to what the paper shows, and ReceiptData to start from.
import type { ReceiptData } from "./receiptData";

const utf8 = new TextDecoder("utf-8", { fatal: true });

/** Length of each command that takes fixed arguments, by its two leading bytes. */
const FIXED_COMMANDS: Record<string, number> = {
  "1b,74": 3, // code table
  "1b,61": 3, // alignment
  "1b,45": 3, // bold
  "1b,21": 3, // print mode
  "1b,40": 2, // initialise
  "1b,70": 5, // drawer pulse
  "1d,21": 3, // character size
  "1d,42": 3, // reverse
  "1d,56": 3, // cut
};

/**
 * The printed lines of an ESC/POS stream with the commands taken out. A stored QR code shows as
 * "[QR <data>]", a drawer pulse as "[tiroir]" and a cut as "[coupe]", each on the line where it
 * is sent. An unknown command throws, so a stray byte cannot pass unnoticed.
 */
export function printedLines(stream: Uint8Array): string[] {
  const lines: string[] = [];
  let text: number[] = [];
  let marks = "";
  const flush = () => {
    lines.push(marks + utf8.decode(new Uint8Array(text)));
    text = [];
    marks = "";
  };
  let i = 0;
  while (i < stream.length) {
    const b = stream[i] as number;
    if (b === 0x0a) {
      flush();
      i++;
      continue;
    }
    if (b !== 0x1b && b !== 0x1d) {
      text.push(b);
      i++;
      continue;
    }
    const next = stream[i + 1] ?? -1;
    if (b === 0x1d && next === 0x28) {
      if (stream[i + 2] !== 0x6b) throw new Error(`unknown GS ( command at ${i}`);
      const size = (stream[i + 3] ?? 0) + 256 * (stream[i + 4] ?? 0);
      const body = stream.subarray(i + 5, i + 5 + size);
      if (body[1] === 0x50) marks += `[QR ${String.fromCharCode(...body.subarray(3))}]`;
      i += 5 + size;
      continue;
    }
    const length = FIXED_COMMANDS[`${b.toString(16)},${next.toString(16)}`];
    if (length === undefined) throw new Error(`unknown command ${b.toString(16)} ${next.toString(16)} at ${i}`);
    if (b === 0x1b && next === 0x70) marks += "[tiroir]";
    if (b === 0x1d && next === 0x56) marks += "[coupe]";
    i += length;
  }
  if (text.length > 0 || marks !== "") flush();
  return lines;
}

/** The bytes of a text or of hex pairs ("1B 61 00"), for comparing streams. */
export function bytesOf(...parts: (string | number[])[]): number[] {
  return parts.flatMap((part) => (typeof part === "string" ? [...new TextEncoder().encode(part)] : part));
}

/** ESC ! 0, GS ! 0, ESC a 0, GS B 0: what follows every element. */
export const RESET = [0x1b, 0x21, 0x00, 0x1d, 0x21, 0x00, 0x1b, 0x61, 0x00, 0x1d, 0x42, 0x00];

export function receipt(extra: Partial<ReceiptData> = {}): ReceiptData {
  return {
    reference: "#POS_K7QM_12",
    orderId: "o1",
    createdAt: new Date(2026, 11, 15, 19, 37, 56).getTime(),
    shopName: "Boutique Centre",
    companyName: null,
    currency: "FCFA",
    cashier: null,
    customer: null,
    note: null,
    lines: [{ title: "Poulet DG", quantity: 2, unitPrice: 5000, lineTotal: 10000 }],
    subtotal: 10000,
    discounts: [],
    taxes: [],
    total: 10000,
    payments: [{ label: "Espèces", amount: 10000, received: 10000, change: 0 }],
    changeTotal: 0,
    qrContent: "#POS_K7QM_12",
    showQrCode: true,
    ...extra,
  };
}
