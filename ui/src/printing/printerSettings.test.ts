import { describe, expect, it } from "vitest";
import { memoryStorage } from "../test/memoryStorage";
import {
  PRINTER_SETTINGS_KEY,
  defaultPrinterSettings,
  normalisePrinterSettings,
  readPrinterSettings,
  saleReceiptHint,
  savePrinterSettings,
} from "./printerSettings";

const stored = (value: string) => memoryStorage({ [PRINTER_SETTINGS_KEY]: value });

describe("reading the printer settings", () => {
  it.each([
    ["nothing stored", undefined],
    ["text that is not JSON", "{transport: network"],
    ["a JSON list", '["network"]'],
    ["a bare number", "42"],
    ["JSON null", "null"],
  ])("gives the defaults for %s", (_, value) => {
    const storage = value === undefined ? memoryStorage() : stored(value);
    expect(readPrinterSettings(storage)).toEqual(defaultPrinterSettings());
    expect(readPrinterSettings(storage)).toEqual({
      transport: "classic", width: 32, host: "", port: 9100, systemPrinter: "", bluetoothId: "", bluetoothName: "", openDrawer: false,
    });
  });

  it("gives a fresh copy of the defaults each time", () => {
    const first = readPrinterSettings(memoryStorage());
    first.host = "10.0.0.9";
    expect(readPrinterSettings(memoryStorage()).host).toBe("");
  });

  it.each<[string, Record<string, unknown>, Partial<ReturnType<typeof defaultPrinterSettings>>]>([
    ["width 48 reads as 32", { width: 48 }, { width: 32 }],
    ["width 42 stays", { width: 42 }, { width: 42 }],
    ["width '42' as text reads as 32", { width: "42" }, { width: 32 }],
    ["port as text", { port: "9100" }, { port: 9100 }],
    ["port 70000", { port: 70000 }, { port: 9100 }],
    ["port 0", { port: 0 }, { port: 9100 }],
    ["port 65535", { port: 65535 }, { port: 65535 }],
    ["port not a number", { port: "abc" }, { port: 9100 }],
    ["an unknown transport", { transport: "fax" }, { transport: "classic" }],
    ["a known transport", { transport: "bluetooth" }, { transport: "bluetooth" }],
    ["host trimmed", { host: " 192.168.1.50 " }, { host: "192.168.1.50" }],
    ["host not a text", { host: 12 }, { host: "" }],
    ["queue trimmed", { systemPrinter: "  Ticket " }, { systemPrinter: "Ticket" }],
    ["Bluetooth id kept as is", { bluetoothId: " AA ", bluetoothName: 7 }, { bluetoothId: " AA ", bluetoothName: "" }],
    ["drawer 'oui'", { openDrawer: "oui" }, { openDrawer: true }],
    ["drawer 1", { openDrawer: 1 }, { openDrawer: true }],
    ["drawer 0", { openDrawer: 0 }, { openDrawer: false }],
    ["drawer empty text", { openDrawer: "" }, { openDrawer: false }],
    ["drawer null", { openDrawer: null }, { openDrawer: false }],
  ])("%s", (_, value, expected) => {
    expect(readPrinterSettings(stored(JSON.stringify(value)))).toEqual({ ...defaultPrinterSettings(), ...expected });
  });
});

describe("saving the printer settings", () => {
  it("stores the normalised record with its keys in order", () => {
    const storage = memoryStorage();
    savePrinterSettings({ ...defaultPrinterSettings(), transport: "network", host: " 192.168.1.50 ", port: 9101, openDrawer: true }, storage);
    expect(storage.data.get(PRINTER_SETTINGS_KEY)).toBe(
      '{"transport":"network","width":32,"host":"192.168.1.50","port":9101,"systemPrinter":"","bluetoothId":"","bluetoothName":"","openDrawer":true}',
    );
    expect(readPrinterSettings(storage).host).toBe("192.168.1.50");
  });

  it("normalising twice changes nothing more", () => {
    const once = normalisePrinterSettings({ transport: "x", width: 48, host: " h ", port: "70000", openDrawer: "yes", extra: 1 });
    expect(normalisePrinterSettings(once)).toEqual(once);
    expect(Object.keys(once)).toEqual(Object.keys(defaultPrinterSettings()));
  });
});

describe("the printer a sale's receipt goes to", () => {
  const with_ = (change: Partial<ReturnType<typeof defaultPrinterSettings>>) => ({ ...defaultPrinterSettings(), ...change });
  it.each<[string, Partial<ReturnType<typeof defaultPrinterSettings>>, string | null]>([
    ["the print dialog", {}, null],
    ["a network printer", { transport: "network", host: "192.168.1.50", port: 9100 }, "Le reçu part sur l'imprimante réseau 192.168.1.50:9100 après la vente."],
    ["a network printer without address", { transport: "network" }, "Le reçu part sur l'imprimante réseau après la vente."],
    ["a named queue", { transport: "system", systemPrinter: "TM-T20" }, "Le reçu part sur l'imprimante « TM-T20 » après la vente."],
    ["the default queue", { transport: "system" }, "Le reçu part sur l'imprimante par défaut du système après la vente."],
    ["a Bluetooth printer", { transport: "bluetooth", bluetoothId: "AA", bluetoothName: "MPT-II" }, "Le reçu part sur l'imprimante Bluetooth « MPT-II » après la vente."],
    ["a USB printer", { transport: "usb" }, "Le reçu part sur l'imprimante USB après la vente."],
  ])("names %s", (_, change, hint) => {
    expect(saleReceiptHint(with_(change))).toBe(hint);
  });
});
