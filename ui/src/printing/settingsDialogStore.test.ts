import { describe, expect, it } from "vitest";
import { memoryStorage } from "../test/memoryStorage";
import type { BluetoothPrinter } from "./printerCommands";
import { PRINTER_SETTINGS_KEY, readPrinterSettings, savePrinterSettings, type PrinterSettings } from "./printerSettings";
import type { PrintOutcome, PrinterOverrides } from "./printReceipt";
import { TEST_SHOP_NAME, type ReceiptData } from "./receiptData";
import {
  BLUETOOTH_NONE_FOUND,
  BLUETOOTH_SEARCH_FAILED,
  TEST_CANCELLED,
  TEST_FAILED,
  TEST_SENT,
  createSettingsDialogStore,
  portFromText,
} from "./settingsDialogStore";

function dialog(options: { stored?: Partial<PrinterSettings>; queues?: () => Promise<string[]>; bluetooth?: () => Promise<BluetoothPrinter[]>; print?: () => Promise<PrintOutcome>; shopName?: () => string | null } = {}) {
  const storage = memoryStorage();
  if (options.stored) storage.setItem(PRINTER_SETTINGS_KEY, JSON.stringify(options.stored));
  const printed: { data: ReceiptData; overrides: PrinterOverrides }[] = [];
  let queueLoads = 0;
  const store = createSettingsDialogStore({
    read: () => readPrinterSettings(storage),
    save: (s) => void savePrinterSettings(s, storage),
    listQueues: () => {
      queueLoads += 1;
      return options.queues ? options.queues() : Promise.resolve(["Ticket", "Cuisine"]);
    },
    listBluetooth: options.bluetooth ?? (() => Promise.resolve([])),
    print: (data, overrides) => {
      printed.push({ data, overrides });
      return options.print ? options.print() : Promise.resolve({ transport: String(overrides.transport) });
    },
    ...(options.shopName ? { shopName: options.shopName } : {}),
  });
  return { store, storage, printed, queueLoads: () => queueLoads };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the printer settings dialog", () => {
  it("loads the stored values on every opening and clears the message line", async () => {
    const { store, storage } = dialog({ stored: { transport: "network", host: "10.0.0.7", port: 9101 } });
    store.getState().open();
    expect(store.getState().draft).toMatchObject({ transport: "network", host: "10.0.0.7" });
    expect(store.getState().portText).toBe("9101");
    await store.getState().test();
    expect(store.getState().message).toBe(TEST_SENT);
    store.getState().update({ host: "10.0.0.8" });
    store.getState().close();
    savePrinterSettings({ ...readPrinterSettings(storage), host: "10.0.0.9" }, storage);
    store.getState().open();
    expect(store.getState().draft.host).toBe("10.0.0.9");
    expect(store.getState().message).toBeNull();
  });

  it("names the till's shop on the test ticket, as it is when the test prints", async () => {
    let shop: string | null = null;
    const { store, printed } = dialog({ shopName: () => shop });
    store.getState().open();
    await store.getState().test();
    shop = "Boutique Akwa";
    await store.getState().test();
    expect(printed.map((p) => p.data.shopName)).toEqual([TEST_SHOP_NAME, "Boutique Akwa"]);
  });

  it("loads the queue names by itself on the system transport, once", async () => {
    const { store, queueLoads } = dialog();
    store.getState().open();
    expect(queueLoads()).toBe(0);
    store.getState().setTransport("system");
    await settle();
    expect(store.getState().queues).toEqual(["Ticket", "Cuisine"]);
    store.getState().setTransport("network");
    store.getState().setTransport("system");
    expect(queueLoads()).toBe(1);
    await store.getState().refreshQueues();
    expect(queueLoads()).toBe(2);
  });

  it("tests with the values as typed and saves them normalised", async () => {
    const { store, storage, printed } = dialog();
    store.getState().open();
    store.getState().setTransport("network");
    store.getState().update({ host: " 192.168.1.50 ", width: 42 });
    store.getState().setPortText("");
    await store.getState().test();
    expect(printed[0]?.overrides).toMatchObject({ transport: "network", host: " 192.168.1.50 ", port: 9100, width: 42 });
    expect(printed[0]?.data.qrContent).toBe("test:network");
    store.getState().save();
    expect(store.getState().isOpen).toBe(false);
    expect(JSON.parse(storage.getItem(PRINTER_SETTINGS_KEY) ?? "{}")).toMatchObject({ transport: "network", host: "192.168.1.50", port: 9100, width: 42 });
  });

  it.each<[string, () => Promise<PrintOutcome>, string]>([
    ["a cancelled chooser", () => Promise.resolve({ transport: "usb", cancelled: true }), TEST_CANCELLED],
    ["a sent test", () => Promise.resolve({ transport: "classic" }), TEST_SENT],
    ["the host's text", () => Promise.reject("Connexion imprimante impossible: Connection refused"), "Connexion imprimante impossible: Connection refused"],
    ["an error's message", () => Promise.reject(new Error("Adresse de l'imprimante réseau manquante.")), "Adresse de l'imprimante réseau manquante."],
    ["a failure without text", () => Promise.reject({}), TEST_FAILED],
  ])("shows %s after a test", async (_, print, message) => {
    const { store } = dialog({ print });
    store.getState().open();
    const running = store.getState().test();
    expect(store.getState().testing).toBe(true);
    await running;
    expect(store.getState()).toMatchObject({ testing: false, message });
  });

  it.each<[string, () => Promise<BluetoothPrinter[]>, string | null]>([
    ["nothing near", () => Promise.resolve([]), BLUETOOTH_NONE_FOUND],
    ["the host's failure", () => Promise.reject("Bluetooth indisponible: aucun adaptateur."), "Bluetooth indisponible: aucun adaptateur."],
    ["a failure without text", () => Promise.reject(null), BLUETOOTH_SEARCH_FAILED],
    ["printers found", () => Promise.resolve([{ id: "a", name: "PT-210" }]), null],
  ])("Bluetooth search with %s", async (_, bluetooth, message) => {
    const { store } = dialog({ bluetooth });
    store.getState().open();
    await store.getState().searchBluetooth();
    expect(store.getState()).toMatchObject({ searchingBluetooth: false, message });
  });

  it("forgets a failed search's message when another transport is chosen, and says when a test was sent", async () => {
    const { store } = dialog({ stored: { transport: "bluetooth" }, bluetooth: () => Promise.reject("Bluetooth indisponible: aucun adaptateur.") });
    store.getState().open();
    await store.getState().searchBluetooth();
    store.getState().setTransport("bluetooth");
    expect(store.getState().message).toBe("Bluetooth indisponible: aucun adaptateur.");
    store.getState().setTransport("network");
    expect(store.getState().message).toBeNull();
    store.getState().update({ host: "10.0.0.7" });
    expect(await store.getState().test()).toBe(true);
    expect(store.getState().message).toBe("Ticket de test envoyé à l'imprimante.");
  });

  it("chooses a Bluetooth printer by id and name", () => {
    const { store } = dialog();
    store.getState().open();
    store.getState().chooseBluetooth({ id: "5e0b…", name: "PT-210" });
    expect(store.getState().draft).toMatchObject({ bluetoothId: "5e0b…", bluetoothName: "PT-210" });
  });

  it("drops a test answer that arrives after the dialog closed", async () => {
    let finish: (o: PrintOutcome) => void = () => {};
    const { store } = dialog({ print: () => new Promise((resolve) => (finish = resolve)) });
    store.getState().open();
    const running = store.getState().test();
    store.getState().close();
    store.getState().open();
    finish({ transport: "classic" });
    await running;
    expect(store.getState().message).toBeNull();
  });
});

describe("the port field", () => {
  it.each([["", 9100], ["0", 9100], ["abc", 9100], ["9101", 9101], ["65536", 9100], [" 515 ", 515]])("%j → %d", (text, port) => {
    expect(portFromText(text)).toBe(port);
  });
});
