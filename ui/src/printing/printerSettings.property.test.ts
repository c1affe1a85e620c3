import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { memoryStorage } from "../test/memoryStorage";
import {
  PRINTER_SETTINGS_KEY,
  TRANSPORTS,
  normalisePrinterSettings,
  readPrinterSettings,
  type PrinterSettings,
} from "./printerSettings";

// Records that look like stored settings, with every field of any type, beside arbitrary values.
const settingsLike = fc.record(
  {
    transport: fc.oneof(fc.constantFrom(...TRANSPORTS), fc.jsonValue()),
    width: fc.oneof(fc.constantFrom(32, 42, "42", 42.5), fc.jsonValue()),
    host: fc.oneof(fc.string(), fc.jsonValue()),
    port: fc.oneof(fc.integer({ min: -70000, max: 70000 }), fc.double(), fc.string(), fc.jsonValue()),
    systemPrinter: fc.oneof(fc.string(), fc.jsonValue()),
    bluetoothId: fc.oneof(fc.string(), fc.jsonValue()),
    bluetoothName: fc.oneof(fc.string(), fc.jsonValue()),
    openDrawer: fc.oneof(fc.constantFrom(true, false, 0, 1, "", null), fc.jsonValue()),
  },
  { requiredKeys: [] },
);
const anyValue = fc.oneof(settingsLike, fc.anything());

function expectWellFormed(settings: PrinterSettings): void {
  expect(TRANSPORTS).toContain(settings.transport);
  expect([32, 42]).toContain(settings.width);
  expect(Number.isFinite(settings.port) && settings.port > 0 && settings.port < 65536).toBe(true);
  for (const key of ["host", "systemPrinter", "bluetoothId", "bluetoothName"] as const) {
    expect(typeof settings[key]).toBe("string");
  }
  expect(typeof settings.openDrawer).toBe("boolean");
}

describe("printer settings on any input", () => {
  it("normalising is idempotent and always gives well-formed settings", () => {
    fc.assert(
      fc.property(anyValue, (value) => {
        const once = normalisePrinterSettings(value);
        expectWellFormed(once);
        expect(normalisePrinterSettings(once)).toEqual(once);
        // What is saved is read back unchanged.
        const storage = memoryStorage({ [PRINTER_SETTINGS_KEY]: JSON.stringify(once) });
        expect(readPrinterSettings(storage)).toEqual(once);
      }),
    );
  });

  it("reading never throws on any stored text and gives well-formed settings", () => {
    const storedText = fc.oneof(
      fc.string({ unit: "binary" }),
      fc.json(),
      settingsLike.map((record) => JSON.stringify(record)),
    );
    fc.assert(
      fc.property(storedText, (text) => {
        expectWellFormed(readPrinterSettings(memoryStorage({ [PRINTER_SETTINGS_KEY]: text })));
      }),
    );
  });
});

describe("stored settings that once broke the reading", () => {
  it("a port stored as an object that cannot convert to a number reads as 9100", () => {
    const storage = memoryStorage({ [PRINTER_SETTINGS_KEY]: '{"transport":"network","port":{"toString":[]}}' });
    expect(readPrinterSettings(storage)).toMatchObject({ transport: "network", port: 9100 });
    expect(normalisePrinterSettings({ port: { valueOf: [], toString: [] } }).port).toBe(9100);
  });
});
