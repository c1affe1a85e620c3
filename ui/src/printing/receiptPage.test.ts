import { describe, expect, it } from "vitest";
import { escapeHtml, renderReceiptPage } from "./receiptPage";
import type { ReceiptData } from "./receiptData";
import { receipt } from "./test-support";

/** The table's rows as [first cell, last cell], the class of the row after a "|" when it has one. */
function rows(html: string): string[][] {
  return [...html.matchAll(/<tr( class="(\w+)")?><td>(.*?)<\/td><td>(.*?)<\/td><\/tr>/g)].map((m) =>
    m[2] ? [m[3] ?? "", m[4] ?? "", m[2]] : [m[3] ?? "", m[4] ?? ""],
  );
}

const body = (html: string) => /<body>(.*)<\/body>/s.exec(html)?.[1] ?? "";

describe("escapeHtml", () => {
  it("escapes the five markup characters and nothing else", () => {
    expect(escapeHtml(`<a href="x">Tom & Jerry's</a> é`)).toBe("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#039;s&lt;/a&gt; é");
  });
});

describe("renderReceiptPage", () => {
  it("prints a reprint whose stored date is not a real time, without the date", async () => {
    const html = await renderReceiptPage(receipt({ createdAt: NaN, cashier: "Marie" }));
    expect(body(html)).toContain('<p class="muted"> · Marie</p>');
  });

  const full = receipt({
    companyName: "Boulangerie Akwa",
    cashier: "Marie Ébodé",
    customer: { name: "Awa Diallo", phone: "+237 690", email: "awa@example.cm" },
    lines: [
      { title: "Café crème", quantity: 2, unitPrice: 5000, lineTotal: 10000 },
      { title: "Jus", quantity: 1.5, unitPrice: 1000, lineTotal: 1500 },
    ],
    subtotal: 11500,
    discounts: [{ label: "Fidélité", amount: 500 }],
    taxes: [{ label: "Précompte", amount: -550 }],
    total: 10450,
    payments: [
      { label: "Orange Money", amount: 5000, received: 5000, change: 0 },
      { label: "Espèces", amount: 5450, received: 6000, change: 550 },
    ],
    changeTotal: 550,
  });

  it("lists the lines, totals and tenders in order, texts unprepared", async () => {
    expect(rows(await renderReceiptPage(full))).toEqual([
      ["2 × Café crème", "10 000 FCFA"],
      ["1.5 × Jus", "1 500 FCFA"],
      ["Sous-total", "11 500 FCFA"],
      ["Fidélité", "-500 FCFA"],
      ["Précompte", "-550 FCFA"],
      ["Total", "10 450 FCFA", "total"],
      ["Orange Money", "5 000 FCFA"],
      ["Espèces", "6 000 FCFA"],
      ["Monnaie", "550 FCFA"],
    ]);
  });

  it("heads a reprint with DUPLICATA and its date, and a first print with neither", async () => {
    const reprintedAt = new Date(2026, 11, 16, 18, 30, 5).getTime();
    const copy = body(await renderReceiptPage(receipt({ reprintedAt })));
    const first = body(await renderReceiptPage(receipt()));
    expect(copy).toBe('<p class="duplicate">DUPLICATA</p><p class="muted">Réimprimé le 16/12/2026 18:30:05</p>' + first);
    expect(first).not.toContain("DUPLICATA");
  });

  it("always shows the change, 0 included", async () => {
    expect(rows(await renderReceiptPage(receipt({ currency: "" }))).at(-1)).toEqual(["Monnaie", "0"]);
  });

  it("heads with the company, the shop, the reference, the date and cashier, then the customer", async () => {
    const html = body(await renderReceiptPage(full));
    expect(html.slice(0, html.indexOf("<table>"))).toBe(
      "<h1>Boulangerie Akwa</h1>" +
        '<p class="muted">Boutique Centre</p>' +
        "<p><strong>#POS_K7QM_12</strong></p>" +
        '<p class="muted">15/12/2026 19:37:56 · Marie Ébodé</p>' +
        '<p class="muted">Client : Awa Diallo · +237 690</p>',
    );
  });

  it("heads with the shop alone and leaves out what is missing", async () => {
    const html = body(await renderReceiptPage(receipt({ showQrCode: false })));
    expect(html.slice(0, html.indexOf("<table>"))).toBe(
      "<h1>Boutique Centre</h1><p><strong>#POS_K7QM_12</strong></p>" + '<p class="muted">15/12/2026 19:37:56</p>',
    );
    expect(html.slice(html.indexOf("</table>"))).toBe(
      '</table><p class="muted">#POS_K7QM_12</p><p class="muted">Merci pour votre achat</p>',
    );
  });

  it("names the customer without a phone alone", async () => {
    const html = await renderReceiptPage(receipt({ customer: { name: "Awa", phone: null, email: "awa@example.cm" } }));
    expect(html).toContain('<p class="muted">Client : Awa</p>');
    expect(html).not.toContain("awa@example.cm");
  });

  it("escapes every inserted text", async () => {
    const html = await renderReceiptPage(
      receipt({
        reference: "#<R&D>",
        shopName: `Chez "Tom" & l'ami`,
        cashier: "<script>",
        lines: [{ title: "<b>Gâteau</b>", quantity: 1, unitPrice: 10000, lineTotal: 10000 }],
        payments: [{ label: "A&B", amount: 10000, received: 10000, change: 0 }],
        currency: "<$>",
        showQrCode: false,
      }),
    );
    expect(html).toContain("<title>#&lt;R&amp;D&gt;</title>");
    expect(html).toContain("<h1>Chez &quot;Tom&quot; &amp; l&#039;ami</h1>");
    expect(html).toContain("15/12/2026 19:37:56 · &lt;script&gt;");
    expect(rows(html)[0]).toEqual(["1 × &lt;b&gt;Gâteau&lt;/b&gt;", "10 000 &lt;$&gt;"]);
    expect(rows(html)).toContainEqual(["A&amp;B", "10 000 &lt;$&gt;"]);
    expect(html).not.toMatch(/<script>|<b>/);
  });

  it("is a whole document with its charset, title and styles", async () => {
    const html = await renderReceiptPage(full);
    expect(html.startsWith('<!doctype html><html><head><meta charset="utf-8"><title>#POS_K7QM_12</title><style>')).toBe(true);
    expect(html).toContain("width:72mm");
    expect(html.endsWith("</body></html>")).toBe(true);
  });

  it("shows the QR image of the content between the table and the reference", async () => {
    const html = body(await renderReceiptPage(full));
    const image = /<img class="qr" src="(data:image\/png;base64,[A-Za-z0-9+/=]+)" alt="" width="140" height="140">/.exec(html);
    expect(image).not.toBeNull();
    expect(html.indexOf("</table>")).toBeLessThan(image?.index ?? -1);
    expect(html.slice((image?.index ?? 0) + (image?.[0].length ?? 0))).toBe(
      '<p class="muted">#POS_K7QM_12</p><p class="muted">Merci pour votre achat</p>',
    );
    // Another content gives another image.
    const other = await renderReceiptPage({ ...full, qrContent: "test:classic" });
    expect(other).not.toContain(image?.[1]);
  });

  it("cuts a 70 000-character reference and still shows the code of its first 1 024 characters", async () => {
    const reference = "R".repeat(70_000);
    const html = await renderReceiptPage(receipt({ reference, qrContent: reference }));
    expect(html).toContain(`<title>${"R".repeat(256)}</title>`);
    expect(html).not.toContain("R".repeat(257));
    expect(html).toContain('<img class="qr"');
    const same = await renderReceiptPage(receipt({ reference, qrContent: "R".repeat(1024) }));
    expect(same).toBe(html);
  });

  it.each<[string, Partial<ReceiptData>]>([
    ["the code is not shown", { showQrCode: false }],
    ["the content is too long for a code", { qrContent: "€".repeat(4000) }],
  ])("has no image when %s", async (_case, extra) => {
    const html = await renderReceiptPage(receipt(extra));
    expect(html).not.toContain("<img");
    expect(html).toContain('<p class="muted">Merci pour votre achat</p>');
  });
});
