// The reports on paper: ESC/POS for receipt printers (32 or 42 columns), a page for the print
// dialog, both sent through the one print dispatch.
import { formatReceiptAmount } from "../../lib/format";
import { EscPosWriter, type EncodeOptions } from "../../printing/escpos";
import { printDocument, type PrintOutcome, type Printable } from "../../printing/printReceipt";
import { escapeHtml } from "../../printing/receiptPage";
import { prepareText } from "../../printing/receiptText";
import type { DayReport } from "./dayReport";
import { dayReportView, valueText, type ReportView } from "./reportLayout";

/** The report's thermal stream; the drawer stays shut whatever the settings say. */
export function encodeReport(view: ReportView, options: EncodeOptions = {}): Uint8Array {
  const width = options.width === 42 ? 42 : 32;
  const money = (amount: number) => formatReceiptAmount(amount, view.currency);
  const w = new EscPosWriter(width).start();
  w.text(prepareText(view.heading), { align: "center", bold: true, doubleHeight: true });
  for (const line of view.subtitles) w.text(prepareText(line), { align: "center" });
  for (const section of view.sections) {
    w.separator();
    if (section.title !== null) w.text(prepareText(section.title), { bold: true });
    for (const row of section.rows) w.row(prepareText(row.label), prepareText(valueText(row.value, money)));
  }
  w.separator();
  if (options.cut ?? true) w.cut();
  return w.end().bytes();
}

const STYLE = [
  "body{font-family:ui-monospace,monospace;width:72mm;margin:0 auto;padding:8mm 2mm;color:#111}",
  "h1,p{margin:0;text-align:center}",
  "h1{font-size:18px}",
  ".muted{font-size:11px;color:#555}",
  "table{width:100%;border-collapse:collapse;margin:12px 0 0;font-size:12px}",
  "th{text-align:left;padding:6px 0 2px}",
  "td{padding:3px 0;border-bottom:1px dashed #bbb;vertical-align:top}",
  "td:last-child{text-align:right}",
].join("");

export const encodeDayReport = (report: DayReport, options: EncodeOptions = {}): Uint8Array => encodeReport(dayReportView(report), options);

export function renderReportPage(view: ReportView): string {
  const money = (amount: number) => formatReceiptAmount(amount, view.currency);
  const heading = view.heading;
  const body = [`<h1>${escapeHtml(heading)}</h1>`, ...view.subtitles.map((l) => `<p class="muted">${escapeHtml(l)}</p>`)];
  for (const section of view.sections) {
    const rows = section.rows.map((r) => `<tr><td>${escapeHtml(r.label)}</td><td>${escapeHtml(valueText(r.value, money))}</td></tr>`);
    const title = section.title !== null ? `<tr><th colspan="2">${escapeHtml(section.title)}</th></tr>` : "";
    body.push(`<table>${title}${rows.join("")}</table>`);
  }
  return (
    "<!doctype html><html><head>" +
    `<meta charset="utf-8"><title>${escapeHtml(heading)}</title><style>${STYLE}</style>` +
    `</head><body>${body.join("")}</body></html>`
  );
}

export const renderDayReportPage = (report: DayReport): string => renderReportPage(dayReportView(report));

export const reportPrintable = (view: ReportView): Printable => ({
  escpos: (options) => encodeReport(view, options),
  page: () => Promise.resolve(renderReportPage(view)),
});

export const dayReportPrintable = (report: DayReport): Printable => reportPrintable(dayReportView(report));

export function printReport(view: ReportView): Promise<PrintOutcome> {
  return printDocument(reportPrintable(view));
}
