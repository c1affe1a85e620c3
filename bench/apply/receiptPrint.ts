// Runs inside the application window (bundled by bench/run.mjs): encoding receipts of 20 lines,
// and one receipt of about 4 KB sent through the real bridge to a network printer and to a queue.
import { encodeReceipt } from "../../ui/src/printing/escpos";
import { printTcp, printToQueue } from "../../ui/src/printing/printerCommands";
import { testReceipt, type ReceiptData } from "../../ui/src/printing/receiptData";

declare global {
  interface Window {
    __vorenaReceiptBench(tcpPort: number, queue: string): Promise<{ encodeMs: number[]; bytes20: number; bytes4k: number; tcpMs: number[]; queueMs: number[] }>;
  }
}

function receiptOf(lines: number): ReceiptData {
  const base = testReceipt("network");
  const items = Array.from({ length: lines }, (_, i) => ({
    title: `Article numéro ${i + 1} — savon noir à l'huile de palme`,
    quantity: 1 + (i % 3),
    unitPrice: 1250 + i,
    lineTotal: (1 + (i % 3)) * (1250 + i),
  }));
  const subtotal = items.reduce((sum, l) => sum + l.lineTotal, 0);
  return {
    ...base,
    cashier: "Awa Ndiaye",
    customer: { name: "Boutique Éléonore", phone: "+237 6 99 00 11 22", email: "eleonore@example.cm" },
    lines: items,
    subtotal,
    discounts: [{ label: "Fidélité 5 %", amount: subtotal * 0.05 }],
    taxes: [{ label: "TVA 19,25 %", amount: subtotal * 0.1925 }],
    total: subtotal * 1.1425,
    payments: [{ label: "Espèces", amount: subtotal * 1.1425, received: subtotal * 1.2, change: subtotal * 0.0575 }],
    changeTotal: subtotal * 0.0575,
  };
}

window.__vorenaReceiptBench = async (tcpPort, queue) => {
  const twenty = receiptOf(20);
  for (let i = 0; i < 100; i++) encodeReceipt(twenty, { width: 42 });
  // Batches of 100: the page clock is too coarse for one receipt.
  const encodeMs: number[] = [];
  for (let batch = 0; batch < 10; batch++) {
    const started = performance.now();
    for (let i = 0; i < 100; i++) encodeReceipt(twenty, { width: 42, openDrawer: true });
    encodeMs.push(performance.now() - started);
  }
  // Enough lines for a receipt of about 4 KB.
  let lines = 20;
  while (encodeReceipt(receiptOf(lines), { width: 42 }).length < 4096) lines += 2;
  const big = encodeReceipt(receiptOf(lines), { width: 42 });
  const tcpMs: number[] = [];
  const queueMs: number[] = [];
  for (let i = 0; i < 15; i++) {
    let started = performance.now();
    await printTcp("127.0.0.1", tcpPort, big);
    tcpMs.push(performance.now() - started);
    started = performance.now();
    await printToQueue(queue, big);
    queueMs.push(performance.now() - started);
  }
  return { encodeMs, bytes20: encodeReceipt(twenty, { width: 42 }).length, bytes4k: big.length, tcpMs, queueMs };
};
