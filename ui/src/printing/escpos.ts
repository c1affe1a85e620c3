// ESC/POS for 58 and 80 mm thermal printers: the layout elements as bytes (EscPosWriter), then the
// receipt laid out with them (encodeReceipt). Everything here is built once at load so encoding a
// receipt is a single pass into one growing buffer.
import { formatReceiptAmount, formatReceiptDate } from "../lib/format";
import { boundReceipt, DUPLICATE_MARK, reprintDateText, type ReceiptData } from "./receiptData";
import { displayWidth, prepareText, qrPayload } from "./receiptText";

const ESC = 0x1b;
const GS = 0x1d;
const LF = 0x0a;
const SPACE = 0x20;
const DASH = 0x2d;
const UNKNOWN = 0x3f;

/** PC863 (Canadian French), the table the printers are switched to before anything is printed. */
const CODE_TABLE = [ESC, 0x74, 0x04];
const INITIALISE = [ESC, 0x40];
/** Font, size, alignment and inversion back to normal, so no element's style leaks into the next. */
const RESET = [ESC, 0x21, 0x00, GS, 0x21, 0x00, ESC, 0x61, 0x00, GS, 0x42, 0x00];
const BOLD = [ESC, 0x45, 0x01];
const DOUBLE_HEIGHT = [GS, 0x21, 0x01];
const DOUBLE_SIZE = [GS, 0x21, 0x11];
/** Pin 2, on 50 ms, off 240 ms. */
const DRAWER_PULSE = [ESC, 0x70, 0x00, 0x19, 0x78];
const FULL_CUT = [GS, 0x56, 0x30];
/** Feed enough for the last line to clear the cutter. */
const CUT_FEED = 6;

const QR_MODEL_2 = [GS, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00];
const QR_MODULE_3_DOTS = [GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, 0x03];
const QR_CORRECTION_L = [GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x30];
const QR_STORE = [GS, 0x28, 0x6b];
const QR_STORE_FUNCTION = [0x31, 0x50, 0x30];
const QR_PRINT = [GS, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30];

export type Alignment = "left" | "center" | "right";
const ALIGN_CODE: Record<Alignment, number> = { left: 0x00, center: 0x01, right: 0x02 };

export interface TextStyle {
  align?: Alignment;
  bold?: boolean;
  doubleHeight?: boolean;
  /** Double width and height; wins over doubleHeight. */
  doubleSize?: boolean;
}

// Code page 437, bytes 0x80 to 0xFF; below 0x80 it is ASCII.
const CP437_HIGH =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" +
  "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
const CP437 = new Map<number, number>(Array.from(CP437_HIGH, (ch, i) => [ch.codePointAt(0) ?? 0, 0x80 + i]));

/** The code page 437 byte of a code point; "?" for one the page lacks. */
export function cp437Byte(codePoint: number): number {
  return codePoint < 0x80 ? codePoint : (CP437.get(codePoint) ?? UNKNOWN);
}

const utf8 = new TextEncoder();

/** C0 controls and DEL: in a text they would reach the printer as commands (LF, ESC, GS…). */
const CONTROLS = /[\u0000-\u001f\u007f]/g;
const isControl = (unit: number) => unit < SPACE || unit === 0x7f;

interface LeftLine {
  text: string;
  width: number;
}

/** A row's label cut into lines of at most `room` columns, code unit by code unit. */
function breakLabel(label: string, room: number): LeftLine[] {
  const lines: LeftLine[] = [];
  let start = 0;
  let width = 0;
  for (let i = 0; i < label.length; i++) {
    const unit = label.charCodeAt(i) > 127 ? 2 : 1;
    if (width + unit > room) {
      lines.push({ text: label.slice(start, i), width });
      start = i;
      width = unit;
    } else {
      width += unit;
    }
  }
  if (start < label.length) lines.push({ text: label.slice(start), width });
  return lines;
}

/**
 * The receipt's layout elements as ESC/POS bytes, appended to one buffer. Every element ends with
 * the reset sequence. Texts are sent as UTF-8, whatever the printer's table.
 */
export class EscPosWriter {
  private buffer: Uint8Array;
  private length = 0;

  constructor(
    /** Characters per line. */
    readonly width: number,
    capacity = 2048,
  ) {
    this.buffer = new Uint8Array(Math.max(16, capacity));
  }

  /** Switches the printer to its French code table; a stream begins with it. */
  start(): this {
    return this.push(CODE_TABLE);
  }

  /** Leaves the printer initialised for whoever prints next; a stream ends with it. */
  end(): this {
    return this.push(INITIALISE);
  }

  text(content: string, style: TextStyle = {}): this {
    if (style.align !== undefined) this.push([ESC, 0x61, ALIGN_CODE[style.align]]);
    if (style.bold) this.push(BOLD);
    if (style.doubleSize) this.push(DOUBLE_SIZE);
    else if (style.doubleHeight) this.push(DOUBLE_HEIGHT);
    return this.string(content).byte(LF).push(RESET);
  }

  blank(): this {
    return this.byte(LF).push(RESET);
  }

  separator(): this {
    return this.repeat(DASH, this.width).byte(LF).push(RESET);
  }

  /**
   * A label and an amount on full-width lines: the amount at the right margin of the first line,
   * a label too long for the room left continues on further lines under blank space.
   */
  row(left: string, right: string): this {
    const rightWidth = displayWidth(right);
    const room = this.width - rightWidth;
    const lines = breakLabel(left, room);
    const count = Math.max(1, lines.length);
    for (let i = 0; i < count; i++) {
      const line = lines[i];
      if (line === undefined) {
        this.repeat(SPACE, room);
      } else {
        this.push([ESC, 0x61, 0x00]).string(line.text).repeat(SPACE, room - line.width).push(RESET);
      }
      if (i === 0) this.push([ESC, 0x61, 0x00]).string(right).push(RESET);
      else this.repeat(SPACE, rightWidth);
      this.byte(LF);
    }
    return this.push(RESET);
  }

  /**
   * A centred QR code (model 2, 3-dot modules, correction L) whose data is sent in code page 437:
   * control characters left out, at most QR_CONTENT_MAX bytes, so the stored length always fits
   * its two bytes and no data byte is read as a command.
   */
  qr(content: string): this {
    this.push([ESC, 0x61, 0x01]).push(QR_MODEL_2).push(QR_MODULE_3_DOTS).push(QR_CORRECTION_L);
    this.push(QR_STORE);
    // The length is only known once the data is written: reserve it, then fill it in.
    const lengthAt = this.length;
    this.byte(0).byte(0).push(QR_STORE_FUNCTION);
    let count = 0;
    for (const ch of qrPayload(content)) {
      this.byte(cp437Byte(ch.codePointAt(0) ?? 0));
      count++;
    }
    const size = count + 3;
    this.buffer[lengthAt] = size & 0xff;
    this.buffer[lengthAt + 1] = (size >> 8) & 0xff;
    return this.push(QR_PRINT).push(RESET);
  }

  drawer(): this {
    return this.push(DRAWER_PULSE).push(RESET);
  }

  cut(): this {
    return this.repeat(LF, CUT_FEED).push(FULL_CUT).push(RESET);
  }

  /** A copy of what has been written so far. */
  bytes(): Uint8Array {
    return this.buffer.slice(0, this.length);
  }

  private reserve(extra: number): void {
    const needed = this.length + extra;
    if (needed <= this.buffer.length) return;
    let capacity = this.buffer.length * 2;
    while (capacity < needed) capacity *= 2;
    const grown = new Uint8Array(capacity);
    grown.set(this.buffer.subarray(0, this.length));
    this.buffer = grown;
  }

  private byte(value: number): this {
    this.reserve(1);
    this.buffer[this.length++] = value;
    return this;
  }

  private push(bytes: readonly number[]): this {
    this.reserve(bytes.length);
    for (const b of bytes) this.buffer[this.length++] = b;
    return this;
  }

  private repeat(value: number, count: number): this {
    if (count <= 0) return this;
    this.reserve(count);
    this.buffer.fill(value, this.length, this.length + count);
    this.length += count;
    return this;
  }

  /** A control character goes out as a space: one column, as `displayWidth` counts it. */
  private string(text: string): this {
    this.reserve(text.length);
    const start = this.length;
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      if (unit > 127) {
        // Rare after preparation: hand the whole text to the encoder.
        this.length = start;
        const encoded = utf8.encode(text.replace(CONTROLS, " "));
        this.reserve(encoded.length);
        this.buffer.set(encoded, this.length);
        this.length += encoded.length;
        return this;
      }
      this.buffer[this.length++] = isControl(unit) ? SPACE : unit;
    }
    return this;
  }
}

export interface EncodeOptions {
  /** Characters per line: 42 on 80 mm paper, anything else is taken as 32. */
  width?: number;
  openDrawer?: boolean;
  cut?: boolean;
}

/** The thermal receipt of a ReceiptData; missing optional fields only leave their elements out. */
export function encodeReceipt(receipt: ReceiptData, options: EncodeOptions = {}): Uint8Array {
  const data = boundReceipt(receipt);
  const width = options.width === 42 ? 42 : 32;
  const { openDrawer = false, cut = true } = options;
  const money = (value: number) => formatReceiptAmount(value, data.currency);
  const w = new EscPosWriter(width, 1024 + 128 * (data.lines.length + data.payments.length)).start();

  if (data.reprintedAt != null) {
    w.text(DUPLICATE_MARK, { align: "center", bold: true, doubleSize: true });
    w.text(prepareText(reprintDateText(data.reprintedAt)), { align: "center" });
  }

  w.text(prepareText(data.companyName ?? data.shopName), { align: "center", bold: true, doubleHeight: true });
  if (data.companyName) w.text(prepareText(data.shopName), { align: "center" });
  w.blank();
  w.text(prepareText(data.reference), { align: "center", bold: true });
  w.text(formatReceiptDate(data.createdAt), { align: "center" });
  if (data.cashier) w.text(prepareText(`Caissier: ${data.cashier}`));

  const customer = data.customer;
  if (customer) {
    w.separator().text("Client").text(prepareText(customer.name));
    const contact = [customer.phone, customer.email].filter((c): c is string => Boolean(c)).join(" ");
    if (contact !== "") w.text(prepareText(contact));
  }

  w.separator();
  for (const line of data.lines) {
    w.text(prepareText(`${line.quantity} x ${line.title}`));
    w.text(money(line.lineTotal), { align: "right" });
  }
  w.separator();
  w.row("Sous-total", money(data.subtotal));
  for (const d of data.discounts) w.row(prepareText(d.label), `-${money(d.amount)}`);
  for (const t of data.taxes) w.row(prepareText(t.label), money(t.amount));
  w.row("TOTAL", money(data.total));
  w.separator();
  // What was handed over, so the change below adds up.
  for (const p of data.payments) w.row(prepareText(p.label), money(p.received));
  if (data.changeTotal > 0) w.row("Monnaie rendue", money(data.changeTotal));
  if (data.note) w.separator().text(prepareText(data.note));

  w.blank().text("Merci de votre achat", { align: "center" }).blank();
  if (data.showQrCode) w.qr(data.qrContent).blank();
  if (openDrawer) w.drawer();
  if (cut) w.cut();
  return w.end().bytes();
}
