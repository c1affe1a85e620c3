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
