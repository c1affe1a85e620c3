// The receipt as a page for the system print dialog, sized for 80 mm roll paper. Unlike the
// thermal receipt, texts keep their accents: any installed printer has the fonts for them.
import QRCode from "qrcode";
import { formatReceiptAmount, formatReceiptDate } from "../lib/format";
import { boundReceipt, DUPLICATE_MARK, reprintDateText, type ReceiptData } from "./receiptData";
import { qrPayload } from "./receiptText";

const STYLE = [
  "body{font-family:ui-monospace,monospace;width:72mm;margin:0 auto;padding:8mm 2mm;color:#111}",
  "h1,p{margin:0;text-align:center}",
  "h1{font-size:18px}",
  ".muted{font-size:11px;color:#555}",
  "table{width:100%;border-collapse:collapse;margin:16px 0;font-size:12px}",
  "td{padding:5px 0;border-bottom:1px dashed #bbb;vertical-align:top}",
  "td:last-child{text-align:right}",
  ".total{font-size:15px;font-weight:700}",
  ".qr{margin:16px auto 0;display:block}",
  ".duplicate{font-size:24px;font-weight:700;letter-spacing:2px}",
].join("");

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#039;" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (ch) => ESCAPES[ch] ?? ch);
}

/** The QR image as a PNG data address, or null: a receipt without its code still prints. */
async function qrImage(content: string): Promise<string | null> {
  try {
    return await QRCode.toDataURL(qrPayload(content), { margin: 1, width: 168, errorCorrectionLevel: "H" });
  } catch {
    return null;
  }
}

export async function renderReceiptPage(receipt: ReceiptData): Promise<string> {
  const data = boundReceipt(receipt);
  const qr = data.showQrCode ? await qrImage(data.qrContent) : null;
  const money = (value: number) => escapeHtml(formatReceiptAmount(value, data.currency));
  const row = (label: string, amount: string, className?: string) =>
    `<tr${className ? ` class="${className}"` : ""}><td>${escapeHtml(label)}</td><td>${amount}</td></tr>`;

  const body: string[] = [];
  if (data.reprintedAt != null) {
    body.push(`<p class="duplicate">${DUPLICATE_MARK}</p>`, `<p class="muted">${escapeHtml(reprintDateText(data.reprintedAt))}</p>`);
  }
  body.push(`<h1>${escapeHtml(data.companyName ?? data.shopName)}</h1>`);
  if (data.companyName) body.push(`<p class="muted">${escapeHtml(data.shopName)}</p>`);
  body.push(`<p><strong>${escapeHtml(data.reference)}</strong></p>`);
  const when = formatReceiptDate(data.createdAt) + (data.cashier ? ` · ${data.cashier}` : "");
  body.push(`<p class="muted">${escapeHtml(when)}</p>`);
  if (data.customer) {
    const { name, phone } = data.customer;
    body.push(`<p class="muted">${escapeHtml(`Client : ${name}${phone ? ` · ${phone}` : ""}`)}</p>`);
  }

  const rows: string[] = data.lines.map((l) => row(`${l.quantity} × ${l.title}`, money(l.lineTotal)));
  rows.push(row("Sous-total", money(data.subtotal)));
  for (const d of data.discounts) rows.push(row(d.label, `-${money(d.amount)}`));
  for (const t of data.taxes) rows.push(row(t.label, money(t.amount)));
  rows.push(row("Total", money(data.total), "total"));
  for (const p of data.payments) rows.push(row(p.label, money(p.received)));
  rows.push(row("Monnaie", money(data.changeTotal)));
  body.push(`<table>${rows.join("")}</table>`);

  if (qr !== null) body.push(`<img class="qr" src="${escapeHtml(qr)}" alt="" width="140" height="140">`);
  body.push(`<p class="muted">${escapeHtml(data.reference)}</p>`);
  body.push(`<p class="muted">Merci pour votre achat</p>`);

  return (
    "<!doctype html><html><head>" +
    `<meta charset="utf-8"><title>${escapeHtml(data.reference)}</title><style>${STYLE}</style>` +
    `</head><body>${body.join("")}</body></html>`
  );
}
