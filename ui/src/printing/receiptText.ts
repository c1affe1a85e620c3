// Text as the thermal printer is sent it. The printer's table is PC863 while the bytes are UTF-8,
// so accents and typographic punctuation are folded to ASCII where a plain form exists.

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const SINGLE_QUOTES = /[\u2018\u2019]/g;
const DOUBLE_QUOTES = /[\u201c\u201d]/g;
const DASHES = /[\u2013\u2014]/g;

/** "Café « crème » – 5 €" → "Cafe « creme » - 5 EUR"; characters without a plain form stay. */
export function prepareText(text: string): string {
  return text
    .normalize("NFD")
    .replace(COMBINING_MARKS, "")
    .replace(SINGLE_QUOTES, "'")
    .replace(DOUBLE_QUOTES, '"')
    .replace(DASHES, "-")
    .replace(/€/g, "EUR");
}

/** Columns a text takes on the printer: a non-ASCII code unit is counted as two. */
export function displayWidth(text: string): number {
  let width = 0;
  for (let i = 0; i < text.length; i++) width += text.charCodeAt(i) > 127 ? 2 : 1;
  return width;
}

/** Longest text printed from one field: a name, title or label is never near it, a runaway one stops here. */
export const RECEIPT_TEXT_MAX = 256;
/** The sale's note is typed at the till and may say more. */
export const RECEIPT_NOTE_MAX = 1000;
/** Bytes of a QR code's data: a reference or an address, with room to spare. */
export const QR_CONTENT_MAX = 1024;

/** `text` cut to at most `max` code points. */
export function capText(text: string, max: number = RECEIPT_TEXT_MAX): string {
  if (text.length <= max) return text;
  let end = 0;
  let count = 0;
  for (const ch of text) {
    if (count === max) break;
    end += ch.length;
    count++;
  }
  return text.slice(0, end);
}

// C0 controls, DEL and the C1 controls: none belongs in a code, and on the printer they are commands.
const QR_CONTROLS = /[\u0000-\u001f\u007f-\u009f]/g;

/** A QR code's data: without control characters, at most QR_CONTENT_MAX characters (one byte each in code page 437). */
export function qrPayload(content: string): string {
  return capText(content.replace(QR_CONTROLS, ""), QR_CONTENT_MAX);
}
