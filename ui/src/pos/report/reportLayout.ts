// The day report's one layout: titles and sections of labelled values. The screen, the thermal
// printer and the print page each render it, so all three say the same thing.
import { formatCount, formatDate, formatReceiptDate } from "../../lib/format";
import { dayRange, type DayReport } from "./dayReport";

export const REPORT_TITLE = "Rapport de la journée";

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

/** "Rapport X" or "Rapport Z numéro 3" (spelt out: receipt printers have no "°"). */
export function reportHeading(report: Pick<DayReport, "kind" | "number">): string {
  return report.kind === "Z" ? `Rapport Z numéro ${report.number ?? "?"}` : "Rapport X";
}

/** The lines under the heading: device, day, and when the figures were read. */
export function reportSubtitles(report: DayReport): string[] {
  const range = dayRange(report.day);
  return [
    `Appareil ${report.deviceCode}`,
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
        { label: t.label, value: money(t.amount) },
        { label: "  Base", value: money(t.base) },
      ]),
    });
  }
  sections.push({ title: null, rows: [{ label: "TOTAL NET", value: money(r.net) }] });
  sections.push({
    title: "Encaissements",
    rows: [
      ...r.tenders.map((t) => ({ label: `${t.label} (${formatCount(t.count)})`, value: money(t.amount) })),
      { label: "Monnaie rendue", value: money(r.change) },
    ],
  });
  sections.push({
    title: null,
    rows: [
      { label: "Première vente", value: { text: r.firstReference ?? "-" } },
      { label: "Dernière vente", value: { text: r.lastReference ?? "-" } },
      { label: `À envoyer (${formatCount(r.unsent.count)})`, value: money(r.unsent.amount) },
      { label: `En échec (${formatCount(r.failed.count)})`, value: money(r.failed.amount) },
    ],
  });
  return sections;
}

/** A value as text, amounts through the caller's formatter (screen or receipt spacing). */
export function valueText(value: ReportValue, formatMoney: (amount: number) => string): string {
  if ("money" in value) return formatMoney(value.money);
  if ("count" in value) return formatCount(value.count);
  return value.text;
}
