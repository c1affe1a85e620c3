// The day report on paper: exact ESC/POS bytes at both widths, the page, and the one print dispatch
// choosing between them.
import { describe, expect, it } from "vitest";
import { printDocument, type PrintPaths } from "../../printing/printReceipt";
import { defaultPrinterSettings, type Transport } from "../../printing/printerSettings";
import { RESET, bytesOf, printedLines } from "../../printing/test-support";
import type { DayReport } from "./dayReport";
import type { StoredClosing } from "./closings";
import { closingView, dayReportView, UNTAXED_LABEL, type ReportView } from "./reportLayout";
import { dayReportPrintable, encodeDayReport, encodeReport, renderDayReportPage, renderReportPage } from "./reportPrint";

const SHORT: DayReport = {
  kind: "X",
  number: null,
  deviceCode: "K7QM",
  day: "2026-12-16",
  readAt: new Date(2026, 11, 16, 20, 0, 0).getTime(),
  currency: "FCFA",
  salesCount: 2,
  gross: 12000,
  discounts: 1200,
  taxes: [{ label: "TVA 19,25 %", base: 10800, amount: 2079 }],
  net: 12879,
  tenders: [{ label: "Espèces", count: 2, amount: 12879 }],
  change: 121,
  firstReference: "#POS_K7QM_1",
  lastReference: "#POS_K7QM_2",
  unsent: { count: 1, amount: 5000 },
  failed: { count: 0, amount: 0 },
};

const LF = [0x0a];
const LEFT = [0x1b, 0x61, 0x00];
const CENTER = [0x1b, 0x61, 0x01];
const BOLD = [0x1b, 0x45, 0x01];

/** The report as the 32-column paper shows it; "|" parts a row's label from its value. */
const PAPER_32 = [
  "Nombre de ventes               |2",
  "Total brut           |12 000 FCFA",
  "Remises              |-1 200 FCFA",
  "-",
  "*Taxes",
  "TVA 19,25 %           |2 079 FCFA",
  "  Base               |10 800 FCFA",
  "-",
  "TOTAL NET            |12 879 FCFA",
  "-",
  "*Encaissements",
  "Especes (2)          |12 879 FCFA",
  "Monnaie rendue          |121 FCFA",
  "-",
  "Premiere vente       |#POS_K7QM_1",
  "Derniere vente       |#POS_K7QM_2",
  "A envoyer (1)         |5 000 FCFA",
  "En echec (0)              |0 FCFA",
];

function expectedBytes(width: number): number[] {
  const extra = " ".repeat(width - 32);
  const separator = ["-".repeat(width), LF, RESET];
  const body = PAPER_32.flatMap((line): (string | number[])[] => {
    if (line === "-") return separator;
    if (line.startsWith("*")) return [BOLD, line.slice(1), LF, RESET];
    const [label = "", value = ""] = line.split("|");
    return [LEFT, label + extra, RESET, LEFT, value, RESET, LF, RESET];
  });
  return bytesOf(
    [0x1b, 0x74, 0x04],
    CENTER, BOLD, [0x1d, 0x21, 0x01], "Rapport X", LF, RESET,
    CENTER, "Appareil K7QM", LF, RESET,
    CENTER, "Journee du 16/12/2026", LF, RESET,
    CENTER, "Edite le 16/12/2026 20:00:00", LF, RESET,
    ...separator,
    ...body,
    ...separator,
    [0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x1d, 0x56, 0x30], RESET,
    [0x1b, 0x40],
  );
}

describe("the report on a receipt printer", () => {
  it.each([32, 42])("is laid out to the byte at %s columns", (width) => {
    expect([...encodeDayReport(SHORT, { width })]).toEqual(expectedBytes(width));
  });

  it("heads a closing with its number and closing time, and never opens the drawer", () => {
    const bytes = encodeDayReport({ ...SHORT, kind: "Z", number: 3 }, { width: 32, openDrawer: true });
    expect(printedLines(bytes).slice(0, 4)).toEqual(["Rapport Z numero 3", "Appareil K7QM", "Journee du 16/12/2026", "Cloture le 16/12/2026 20:00:00"]);
    expect(printedLines(bytes).some((l) => l.includes("[tiroir]"))).toBe(false);
  });
});

describe("the report page", () => {
  it("lists the same rows, texts unprepared and escaped", () => {
    const html = renderDayReportPage({ ...SHORT, tenders: [{ label: "<b>Espèces</b>", count: 2, amount: 12879 }] });
    expect(html).toContain("<h1>Rapport X</h1>");
    expect(html).toContain('<p class="muted">Édité le 16/12/2026 20:00:00</p>');
    expect(html).toContain("<tr><td>&lt;b&gt;Espèces&lt;/b&gt; (2)</td><td>12 879 FCFA</td></tr>");
    expect(html).toContain("<tr><th colspan=\"2\">Taxes</th></tr><tr><td>TVA 19,25 %</td><td>2 079 FCFA</td></tr><tr><td>  Base</td><td>10 800 FCFA</td></tr>");
    expect(html).not.toContain("<b>");
  });
});

describe("the rates of a closing", () => {
  it("names a sale without tax as such, and an unnamed tax by its rate", () => {
    const view = closingView({
      closing: {
        kind: "Z", number: 1, company_id: "co1", till: "K7QM", shop_name: "A", period_key: null, from_seq: 0, to_seq: 4, from: null,
        to: SHORT.readAt, sales_count: 2, total: 3000, grand_total: 3000, by_tender: [],
        by_rate: [{ name: "", rate: 0, base: 2000, amount: 0 }, { name: "", rate: 5.5, base: 1000, amount: 55 }],
      },
      text: "", signature: "", publicKey: null, closedAt: SHORT.readAt,
    }, "FCFA", null);
    const taxes = view.sections.find((s) => s.title === "Taxes")!;
    expect(taxes.rows.map((r) => r.label)).toEqual([UNTAXED_LABEL, "  Base", "Taxe 5,5 %", "  Base"]);
  });
});

describe("labels from the data", () => {
  const long = "z".repeat(5000);
  const closing: StoredClosing = {
    closing: {
      kind: "Z", number: 1, company_id: "co1", till: "K7QM", shop_name: long, period_key: null, from_seq: 0, to_seq: 1, from: null,
      to: SHORT.readAt, sales_count: 1, total: 1, by_rate: [{ name: long, rate: 1, base: 1, amount: 1 }],
      by_tender: [{ method: "cash", label: long, amount: 1 }], grand_total: 1,
    },
    text: "", signature: "", publicKey: null, closedAt: SHORT.readAt,
  };
  // Each label printed once: what reaches the paper is cut to a line title's cap, wrapped or not.
  it.each<[string, ReportView]>([
    ["a day's tax", dayReportView({ ...SHORT, taxes: [{ label: long, base: 1, amount: 1 }], tenders: [] })],
    ["a day's tender", dayReportView({ ...SHORT, taxes: [], tenders: [{ label: long, count: 1, amount: 1 }] })],
    ["a day's reference", dayReportView({ ...SHORT, taxes: [], tenders: [], firstReference: long, lastReference: null })],
    ["the shop of a day", dayReportView({ ...SHORT, taxes: [], tenders: [] }, long)],
    ["a closing's shop", closingView({ ...closing, closing: { ...closing.closing, by_rate: [], by_tender: [] } }, "FCFA", null)],
    ["a closing's tax", closingView({ ...closing, closing: { ...closing.closing, shop_name: "A", by_tender: [] } }, "FCFA", null)],
    ["a closing's tender", closingView({ ...closing, closing: { ...closing.closing, shop_name: "A", by_rate: [] } }, "FCFA", null)],
  ])("cuts %s", (_case, view) => {
    const printed = printedLines(encodeReport(view)).join("");
    expect(printed.split("z").length - 1).toBe(256);
    expect(renderReportPage(view).split("z".repeat(256)).length - 1).toBe(1);
    expect(renderReportPage(view)).not.toContain("z".repeat(257));
  });
});

describe("the print dispatch", () => {
  const sent: { kind: string; data: Uint8Array | string }[] = [];
  const paths = (transport: string, width: 32 | 42 = 42): PrintPaths => ({
    settings: () => ({ ...defaultPrinterSettings(), transport: transport as Transport, width, host: "10.0.0.9" }),
    printPage: async (html) => void sent.push({ kind: "page", data: html }),
    tcp: async (_host, _port, data) => void sent.push({ kind: "tcp", data }),
    queue: async (_printer, data) => void sent.push({ kind: "queue", data }),
    bluetooth: async (_id, data) => void sent.push({ kind: "bluetooth", data }),
    usb: () => undefined,
    serial: () => undefined,
  });

  it.each<[string, string, (string | Uint8Array)]>([
    ["the print dialog", "classic", renderDayReportPage(SHORT)],
    ["a network printer", "network", new Uint8Array(expectedBytes(42))],
    ["a system queue", "system", new Uint8Array(expectedBytes(42))],
  ])("sends the report to %s in its form", async (_case, transport, expected) => {
    sent.length = 0;
    await printDocument(dayReportPrintable(SHORT), {}, paths(transport));
    expect(sent).toEqual([{ kind: expect.any(String), data: expected }]);
  });
});
