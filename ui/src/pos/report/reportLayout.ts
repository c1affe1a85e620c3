// The reports' one layout: titles and sections of labelled values. The screen, the thermal
// printer and the print page each render it, so all three say the same thing. Labels come from
// the platform and the local database: each is cut to a receipt line's cap.
import { formatAmount, formatCount, formatDate, formatReceiptDate } from "../../lib/format";
import { capText } from "../../printing/receiptText";
import type { ClosingText, PeriodFigures, StoredClosing } from "./closings";
import { dayRange, type DayReport, type ReportTally } from "./dayReport";

export const REPORT_TITLE = "Rapports et clôtures";

export type ReportValue = { money: number } | { count: number } | { text: string };

export interface ReportRow {
  label: string;
  value: ReportValue;
}

export interface ReportSection {
  title: string | null;
  rows: ReportRow[];
}

const money = (amount: number): ReportValue => ({ money: amount });

/** What is shown and printed: a heading, the lines under it, the sections. */
export interface ReportView {
  heading: string;
  subtitles: string[];
  sections: ReportSection[];
  currency: string;
}

/** "Rapport X" or "Rapport Z numéro 3" (spelt out: receipt printers have no "°"). */
export function reportHeading(report: Pick<DayReport, "kind" | "number">): string {
  return report.kind === "Z" ? `Rapport Z numéro ${report.number ?? "?"}` : "Rapport X";
}

/** The lines under the heading: shop, device, day, and when the figures were read. */
export function reportSubtitles(report: DayReport, shopName: string | null = null): string[] {
  const range = dayRange(report.day);
  return [
    ...(shopName === null ? [] : [capText(shopName)]),
    `Appareil ${capText(report.deviceCode)}`,
    `Journée du ${range ? formatDate(range.from) : report.day}`,
    `${report.kind === "Z" ? "Clôturé" : "Édité"} le ${formatReceiptDate(report.readAt)}`,
  ];
}

export function reportSections(r: DayReport): ReportSection[] {
  const sections: ReportSection[] = [
    {
      title: null,
      rows: [
        { label: "Nombre de ventes", value: { count: r.salesCount } },
        { label: "Total brut", value: money(r.gross) },
        { label: "Remises", value: money(r.discounts === 0 ? 0 : -r.discounts) },
      ],
    },
  ];
  if (r.taxes.length > 0) {
    sections.push({
      title: "Taxes",
      rows: r.taxes.flatMap((t) => [
        { label: capText(t.label), value: money(t.amount) },
        { label: "  Base", value: money(t.base) },
      ]),
    });
  }
  sections.push({ title: null, rows: [{ label: "TOTAL NET", value: money(r.net) }] });
  sections.push({
    title: "Encaissements",
    rows: [
      ...r.tenders.map((t) => ({ label: `${capText(t.label)} (${formatCount(t.count)})`, value: money(t.amount) })),
      { label: "Monnaie rendue", value: money(r.change) },
    ],
  });
  sections.push({
    title: null,
    rows: [
      ...referenceRows(r.firstReference, r.lastReference),
      ...syncRows(r.unsent, r.failed),
    ],
  });
  return sections;
}

const referenceRows = (first: string | null, last: string | null): ReportRow[] => [
  { label: "Première vente", value: { text: first === null ? "-" : capText(first) } },
  { label: "Dernière vente", value: { text: last === null ? "-" : capText(last) } },
];

const syncRows = (unsent: ReportTally, failed: ReportTally): ReportRow[] => [
  { label: `À envoyer (${formatCount(unsent.count)})`, value: money(unsent.amount) },
  { label: `En échec (${formatCount(failed.count)})`, value: money(failed.amount) },
];

/** A day's figures (a day's reading, or a closing of a day kept from before closings by period). */
export function dayReportView(report: DayReport, shopName: string | null = null): ReportView {
  return { heading: reportHeading(report), subtitles: reportSubtitles(report, shopName), sections: reportSections(report), currency: report.currency };
}

export const UNTAXED_LABEL = "Sans taxe";
// The journal keeps a sale without tax as one unnamed line at rate 0.
const rateLabel = (r: { name: string; rate: number | null }) =>
  capText(r.name !== "" ? r.name : r.rate ? `Taxe ${formatAmount(r.rate)} %` : UNTAXED_LABEL);

function periodSections(f: Pick<PeriodFigures, "salesCount" | "total" | "byRate" | "byTender">): ReportSection[] {
  const sections: ReportSection[] = [{ title: null, rows: [{ label: "Nombre de ventes", value: { count: f.salesCount } }] }];
  if (f.byRate.length > 0) {
    sections.push({
      title: "Taxes",
      rows: f.byRate.flatMap((t) => [
        { label: rateLabel(t), value: money(t.amount) },
        { label: "  Base", value: money(t.base) },
      ]),
    });
  }
  sections.push({ title: null, rows: [{ label: "TOTAL TTC", value: money(f.total) }] });
  sections.push({ title: "Encaissements", rows: f.byTender.map((t) => ({ label: capText(t.label || t.method), value: money(t.amount) })) });
  return sections;
}

/** The reading of the open period (X): what the next Z would hold now. */
export interface OpenPeriodReport {
  shopName: string;
  deviceCode: string;
  currency: string;
  readAt: number;
  /** The Z the period follows; null before the till's first one. */
  previous: Pick<ClosingText, "number" | "to"> | null;
  figures: PeriodFigures;
  unsent: ReportTally;
  failed: ReportTally;
}

export function openPeriodView(x: OpenPeriodReport): ReportView {
  const since =
    x.previous === null
      ? "Période ouverte depuis la première vente"
      : x.figures.salesCount === 0
        ? `Nouvelle période depuis le Z numéro ${x.previous.number} du ${formatReceiptDate(x.previous.to)}`
        : `Période ouverte depuis le Z numéro ${x.previous.number} du ${formatReceiptDate(x.previous.to)}`;
  const sections = periodSections(x.figures);
  sections.push({ title: null, rows: [...referenceRows(x.figures.firstReference, x.figures.lastReference), ...syncRows(x.unsent, x.failed)] });
  return {
    heading: "Rapport X",
    subtitles: [capText(x.shopName), `Appareil ${capText(x.deviceCode)}`, since, `Édité le ${formatReceiptDate(x.readAt)}`],
    sections,
    currency: x.currency,
  };
}

const CLOSING_HEADINGS = { Z: "Rapport Z", month: "Clôture mensuelle", year: "Clôture annuelle" } as const;

/** "Rapport Z numéro 4", "Clôture mensuelle 2026-11 numéro 2". */
export function closingHeading(c: Pick<ClosingText, "kind" | "number" | "period_key">): string {
  return `${CLOSING_HEADINGS[c.kind]}${c.period_key === null ? "" : ` ${c.period_key}`} numéro ${c.number}`;
}

/** A stored closing exactly as signed: only the figures of its text, and the key that signed it. */
export function closingView(stored: StoredClosing, currency: string, fingerprint: string | null): ReportView {
  const c = stored.closing;
  const period = c.from === null ? `Jusqu'au ${formatReceiptDate(c.to)}` : `Du ${formatReceiptDate(c.from)} au ${formatReceiptDate(c.to)}`;
  const sections = periodSections({ salesCount: c.sales_count, total: c.total, byRate: c.by_rate, byTender: c.by_tender });
  sections.push({
    title: null,
    rows: [
      { label: "Total perpétuel", value: money(c.grand_total) },
      { label: "Enregistrements", value: { text: `${c.from_seq + 1} à ${c.to_seq}` } },
      ...(c.z_numbers && c.z_numbers.length > 0 ? [{ label: "Z inclus", value: { text: `${c.z_numbers[0]} à ${c.z_numbers[c.z_numbers.length - 1]}` } }] : []),
    ],
  });
  sections.push({ title: "Signature", rows: [{ label: "Empreinte de la clé", value: { text: fingerprint ?? "inconnue" } }] });
  return {
    heading: closingHeading(c),
    subtitles: [capText(c.shop_name), `Appareil ${capText(c.till)}`, period, `Clôturé le ${formatReceiptDate(stored.closedAt)}`],
    sections,
    currency,
  };
}

/** A value as text, amounts through the caller's formatter (screen or receipt spacing). */
export function valueText(value: ReportValue, formatMoney: (amount: number) => string): string {
  if ("money" in value) return formatMoney(value.money);
  if ("count" in value) return formatCount(value.count);
  return value.text;
}
