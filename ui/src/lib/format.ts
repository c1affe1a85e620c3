// The one French formatting of amounts and dates, shared by the screens and the receipts.
// Formatters are built once: a catalogue render formats hundreds of prices.

const amountFormat = new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 2 });
const countFormat = new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 0 });
const dateFormat = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric" });
const dayTimeFormat = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" });
// The locale's default date and time, as toLocaleString("fr-FR") gives them.
const receiptDateFormat = new Intl.DateTimeFormat("fr-FR", {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
});

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** French number format, at most two decimals; groups are separated by narrow no-break spaces. */
export function formatAmount(value: number): string {
  // Anything that rounds to zero, -0 included, shows as "0" rather than "-0".
  return amountFormat.format(Math.abs(value) < 0.005 ? 0 : value);
}

/** A whole count with French digit groups ("12 400"). */
export function formatCount(value: number): string {
  return countFormat.format(value);
}

/** The amount followed by the currency's display name. */
export function formatMoney(value: number, currencyName: string): string {
  return `${formatAmount(value)} ${currencyName}`;
}

/**
 * An amount as receipts print it: ordinary spaces, since thermal printers have no no-break spaces,
 * then the currency's display name when there is one.
 */
export function formatReceiptAmount(value: number, currency: string): string {
  const text = formatAmount(value).replace(/[\u202f\u00a0]/g, " ");
  return currency === "" ? text : `${text} ${currency}`;
}

/**
 * Day/month/year and hours:minutes:seconds in the local time zone ("15/12/2026 19:37:56"); empty
 * for a time no calendar holds (NaN, beyond ±8.64e15 ms), so a bad stored date never fails a print.
 */
export function formatReceiptDate(ms: number): string {
  return Number.isNaN(new Date(ms).getTime()) ? "" : receiptDateFormat.format(ms);
}

/** Day/month/year in the local time zone. */
export function formatDate(ms: number): string {
  return dateFormat.format(ms);
}

/** Day, short month and time in the local time zone, as the order history lists them. */
export function formatDayTime(ms: number): string {
  return dayTimeFormat.format(ms);
}

/** How long ago something was saved; a clock set back counts as just now. */
export function formatDraftAge(savedAt: number, now: number): string {
  const age = now - savedAt;
  if (age < MINUTE) return "à l'instant";
  if (age < HOUR) return `il y a ${Math.floor(age / MINUTE)} min`;
  if (age < DAY) return `il y a ${Math.round(age / HOUR)} h`;
  return formatDate(savedAt);
}

/** How long something has waited ("moins d'une minute", "12 min", "3 h", "2 j"); a clock set back counts as nothing. */
export function formatWait(ms: number): string {
  if (ms < MINUTE) return "moins d'une minute";
  if (ms < HOUR) return `${Math.floor(ms / MINUTE)} min`;
  if (ms < 2 * DAY) return `${Math.floor(ms / HOUR)} h`;
  return `${Math.floor(ms / DAY)} j`;
}

const LOCAL_DATETIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?$/;

/**
 * A local "YYYY-MM-DDTHH:mm" as "DD/MM HH:mm"; "" for null or text that is not a real date and
 * time. Read as text, not through Date, so the time zone cannot shift what the cashier typed.
 */
export function formatBookingStart(local: string | null): string {
  const m = local === null ? null : LOCAL_DATETIME.exec(local.trim());
  if (!m) return "";
  const [, year, month, day, hour, minute] = m as unknown as [string, string, string, string, string, string];
  const y = Number(year);
  const mo = Number(month);
  const d = Number(day);
  const daysInMonth = new Date(Date.UTC(y, mo, 0)).getUTCDate();
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth || Number(hour) > 23 || Number(minute) > 59) return "";
  return `${day}/${month} ${hour}:${minute}`;
}

/**
 * The upper-cased first letters of the first two words of a name that hold a letter ("" when none
 * does): "Éponges (lot de 3)" gives "ÉL", "Glacière 25 L" gives "GL", never a digit or a bracket.
 */
export function initials(name: string): string {
  return name
    // One code point per accented letter, so "É" typed as E and an accent stays whole.
    .normalize("NFC")
    .split(/\s+/)
    .map((w) => /\p{L}/u.exec(w)?.[0] ?? "")
    .filter((letter) => letter !== "")
    .slice(0, 2)
    .map((letter) => letter.toLocaleUpperCase("fr"))
    .join("");
}
