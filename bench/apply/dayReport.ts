// Runs inside the signed-in application window (bundled by bench/run.mjs): stores a day of sales
// of this till (orders and tenders as the sale writes them, already sent, so no push runs during
// the measure), then times reading the day's figures alone through the real bridge.
import { Database, DATABASE_ADDRESS } from "../../ui/src/bridge";
import { orderReference, posDeviceCode } from "../../ui/src/pos/ids";
import { dayOf, readDayFigures } from "../../ui/src/pos/report/dayReport";

declare global {
  interface Window {
    __vorenaReportDay(companyId: string, shopId: string, sales: number): Promise<{ day: string; deviceCode: string }>;
    __vorenaReportReads(companyId: string, rounds: number): Promise<{ ms: number[]; salesCount: number }>;
  }
}

const TAXES = [
  { id: "tax_tva", name: "TVA 19,25 %", rate: 19.25 },
  { id: "tax_timbre", name: "Droit de timbre", fixed_amount: 1000 },
];
const ACCOUNTS = [
  ["acc_cash", "Espèces", "cash"],
  ["acc_momo", "Orange Money", "mobile_money"],
  ["acc_card", "Carte", "card"],
] as const;

window.__vorenaReportDay = async (companyId, shopId, sales) => {
  const db = Database.get(DATABASE_ADDRESS);
  const deviceCode = posDeviceCode();
  const start = new Date();
  start.setHours(0, 0, 0, 0);
  const spacing = Math.max(1, Math.floor((Date.now() - start.getTime()) / (sales + 1)));
  for (let first = 0; first < sales; first += 200) {
    const statements = [];
    for (let n = first; n < Math.min(sales, first + 200); n++) {
      const time = start.getTime() + n * spacing;
      const subtotal = 500 + (n % 37) * 250;
      const discount = n % 5 === 0 ? subtotal * 0.1 : 0;
      const base = subtotal - discount;
      const taxes = n % 3 === 0 ? [{ ...TAXES[0], amount: base * 0.1925 }] : n % 7 === 0 ? [{ ...TAXES[1], amount: 1000 }] : [];
      const taxTotal = taxes.reduce((s, t) => s + t.amount, 0);
      const total = base + taxTotal;
      const id = `bench-report-${n}`;
      const reference = orderReference(deviceCode, 100_000 + n);
      const status = n % 50 === 0 ? "pending" : "synced";
      statements.push({
        query:
          "INSERT INTO orders (id, company_id, shop_id, reference, status, currency, subtotal, discount_total, tax_total, amount, " +
          "source, billing_status, metadata, taxes, created_at, updated_at, _sync_status) VALUES (?, ?, ?, ?, 'pending', 'XAF', ?, ?, ?, ?, 'POS', 'paid', ?, ?, ?, ?, ?)",
        values: [id, companyId, shopId, reference, subtotal, discount, taxTotal, total,
          JSON.stringify({ offline_reference: reference }), JSON.stringify(taxes), time, time, status],
      });
      const split = n % 4 === 0 ? [Math.floor(total / 2), total - Math.floor(total / 2)] : [total];
      split.forEach((amount, i) => {
        const [accountId, label, method] = ACCOUNTS[(n + i) % ACCOUNTS.length]!;
        const change = method === "cash" ? 500 : 0;
        statements.push({
          query:
            "INSERT INTO payments (id, order_id, company_id, shop_id, treasury_account_id, treasury_account_label, method, amount, " +
            "metadata, created_at, updated_at, _sync_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          values: [`${id}-p${i}`, id, companyId, shopId, accountId, label, method, amount,
            JSON.stringify({ amount_received: amount + change, change_amount: change, offline_reference: reference }), time + i + 1, time + i + 1, status],
        });
      });
    }
    await db.executeBatch(statements);
  }
  return { day: dayOf(Date.now()), deviceCode };
};

window.__vorenaReportReads = async (companyId, rounds) => {
  const db = Database.get(DATABASE_ADDRESS);
  const ms: number[] = [];
  let salesCount = 0;
  for (let i = 0; i < rounds; i++) {
    const started = performance.now();
    const figures = await readDayFigures(db, { companyId, deviceCode: posDeviceCode(), day: dayOf(Date.now()), currency: "FCFA", now: Date.now() });
    ms.push(performance.now() - started);
    salesCount = figures.salesCount;
  }
  return { ms, salesCount };
};
