// A sale whose receipt did not print, printed again from the message that said so: through the real
// host, to a network printer that is down, then up.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Database } from "../../bridge";
import { encodeReceipt } from "../../printing/escpos";
import { printReceipt, RECEIPT_SENT } from "../../printing/printReceipt";
import { savePrinterSettings, defaultPrinterSettings } from "../../printing/printerSettings";
import { testReceipt } from "../../printing/receiptData";
import { productsHandler } from "../../sync/handlers/products";
import { shopsHandler } from "../../sync/handlers/simple";
import { freshDatabase, upsertOf } from "../../sync/handlers/test-support";
import { startCapturePrinter, type CapturePrinter } from "../../test/capturePrinter";
import { memoryStorage } from "../../test/memoryStorage";
import { RECEIPT_PRINTING_MESSAGE } from "../cart/cartStore";
import { createPosStore, type PosStore } from "../posStore";
import { tender } from "./test-support";

const COMPANY = "co1";
const storage = memoryStorage();
Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true });

let db: Database;
let printer: CapturePrinter;
let downPort: number;
const noSync = { companyName: null, cashier: "Marie", syncNow: () => {} };

const printTo = (port: number) => savePrinterSettings({ ...defaultPrinterSettings(), transport: "network", host: "127.0.0.1", port });

beforeAll(async () => {
  printer = await startCapturePrinter();
  const down = await startCapturePrinter();
  downPort = down.port;
  await down.close();
});
afterAll(() => printer.close());

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-print-again-test.db");
  await db.executeBatch(["payments", "_outbox", "pos_counters"].map((t) => ({ query: `DELETE FROM ${t}`, values: [] })));
  storage.clear();
  await shopsHandler.applyChanges(db, [
    upsertOf("shop_a", { id: "shop_a", company_id: COMPANY, name: "Akwa", currency_code: "XAF", currency_name: "FCFA" }),
  ]);
  await productsHandler.applyChanges(db, [
    upsertOf("p_bread", {
      id: "p_bread", company_id: COMPANY, shop_ids: ["shop_a"], title: "Baguette", price: 250, is_active: true,
      variants: [{ id: "v_bread", title: "Default Title", price: 250, barcode: "2000000000015" }],
    }),
  ]);
});

/** A sale of one loaf with its receipt asked for, the printer at `port`; resolves once its print has ended. */
async function sellWithPrinterAt(port: number): Promise<PosStore> {
  printTo(port);
  const store = createPosStore({ db });
  await store.getState().start(COMPANY, "usr1");
  await store.getState().handleScannedCode("2000000000015");
  const cash = tender({ amount: 250, amountReceived: 250 });
  expect(await store.getState().completeSale([cash], noSync)).toBe(true);
  await vi.waitFor(() => expect(store.getState().message?.tone).toBe("error"));
  return store;
}

/** The printer's next job is a test print sent now: nothing else reached it in between. */
async function expectNextJobIsMarker(): Promise<void> {
  const marker = testReceipt("network", 0);
  const next = printer.nextJob();
  await printReceipt(marker, { transport: "network", host: "127.0.0.1", port: printer.port });
  expect(new Uint8Array(await next)).toEqual(encodeReceipt(marker, { width: 32, openDrawer: false, cut: true }));
}

describe("a receipt that failed to print", () => {
  it("is offered again with the host's reason, printed once as a first print, and the offer goes", async () => {
    const store = await sellWithPrinterAt(downPort);
    const failed = store.getState().message;
    expect(failed?.text).toMatch(/^Connexion imprimante impossible: /);
    expect(failed?.receipt).toMatchObject({ cashier: "Marie", total: 250, lines: [{ title: "Baguette", quantity: 1 }] });
    expect(failed?.receipt?.reference).toMatch(/^#POS_[A-Z2-9]{4}_1$/);

    printTo(printer.port);
    const job = printer.nextJob();
    // Two presses: the offer is gone as soon as the first one prints.
    const pressed = [store.getState().printMessageReceipt(), store.getState().printMessageReceipt()];
    expect(store.getState().message).toEqual({ text: RECEIPT_PRINTING_MESSAGE, tone: "info" });
    await Promise.all(pressed);
    expect(store.getState().message).toEqual({ text: RECEIPT_SENT, tone: "info" });

    const receipt = failed!.receipt!;
    expect(receipt.reprintedAt ?? null).toBeNull();
    expect(new Uint8Array(await job)).toEqual(encodeReceipt(receipt, { width: 32, openDrawer: false, cut: true }));
    // The next job is the next print: the receipt went out once.
    await expectNextJobIsMarker();
    store.getState().dispose();
  }, 60_000);

  it("keeps the offer, with the new reason, when printing again fails too", async () => {
    const store = await sellWithPrinterAt(downPort);
    const receipt = store.getState().message?.receipt;
    await store.getState().printMessageReceipt();
    expect(store.getState().message).toMatchObject({ tone: "error", receipt });
    expect(store.getState().message?.text).toMatch(/^Connexion imprimante impossible: /);
    store.getState().dispose();
  }, 60_000);

  it("is no longer offered once the message is dismissed or replaced", async () => {
    const store = await sellWithPrinterAt(downPort);
    store.getState().dismissMessage();
    printTo(printer.port);
    await store.getState().printMessageReceipt();
    expect(store.getState().message).toBeNull();
    await expectNextJobIsMarker();

    const again = await sellWithPrinterAt(downPort);
    again.getState().showMessage("Autre chose");
    await again.getState().printMessageReceipt();
    expect(again.getState().message).toEqual({ text: "Autre chose", tone: "info" });
    store.getState().dispose();
    again.getState().dispose();
  }, 60_000);
});
