// This device's receipt printer, kept in the webview's local storage and read afresh by every
// print, so a saved change applies to the next receipt.
import { readStored, writeStored, type ReadStore, type WriteStore } from "../lib/storage";

export const PRINTER_SETTINGS_KEY = "pos-printer-settings";

export const TRANSPORTS = ["classic", "network", "system", "bluetooth", "usb", "serial"] as const;
export type Transport = (typeof TRANSPORTS)[number];

export interface PrinterSettings {
  transport: Transport;
  /** Characters per line: 32 (58 mm paper) or 42 (80 mm). */
  width: 32 | 42;
  host: string;
  port: number;
  /** Queue name; empty for the system's default queue. */
  systemPrinter: string;
  bluetoothId: string;
  bluetoothName: string;
  openDrawer: boolean;
}

export const DEFAULT_PORT = 9100;

export const defaultPrinterSettings = (): PrinterSettings => ({
  transport: "classic",
  width: 32,
  host: "",
  port: DEFAULT_PORT,
  systemPrinter: "",
  bluetoothId: "",
  bluetoothName: "",
  openDrawer: false,
});

export const isTransport = (value: unknown): value is Transport =>
  typeof value === "string" && (TRANSPORTS as readonly string[]).includes(value);

const trimmedText = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** A port entry as the settings keep it: a number from 1 to 65535, else 9100. */
export function normalisePort(value: unknown): number {
  let port: number;
  try {
    port = Number(value);
  } catch {
    // A stored object whose own toString is not a function ({"toString": []}) cannot convert.
    port = NaN;
  }
  return Number.isFinite(port) && port > 0 && port < 65536 ? port : DEFAULT_PORT;
}

/** Any value as a settings record; the keys come out in their stored order. */
export function normalisePrinterSettings(value: unknown): PrinterSettings {
  const record = (value !== null && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const drawer = record.openDrawer;
  return {
    transport: isTransport(record.transport) ? record.transport : "classic",
    width: record.width === 42 ? 42 : 32,
    host: trimmedText(record.host),
    port: normalisePort(record.port),
    systemPrinter: trimmedText(record.systemPrinter),
    bluetoothId: text(record.bluetoothId),
    bluetoothName: text(record.bluetoothName),
    openDrawer: !(drawer === undefined || drawer === false || drawer === 0 || drawer === null || drawer === ""),
  };
}

export function readPrinterSettings(storage?: ReadStore): PrinterSettings {
  const stored = readStored(PRINTER_SETTINGS_KEY, storage);
  if (stored === null) return defaultPrinterSettings();
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return defaultPrinterSettings();
  }
  // An array or a bare value is not a record.
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return defaultPrinterSettings();
  return normalisePrinterSettings(parsed);
}

export function savePrinterSettings(settings: PrinterSettings, storage?: WriteStore): PrinterSettings {
  const normalised = normalisePrinterSettings(settings);
  writeStored(PRINTER_SETTINGS_KEY, JSON.stringify(normalised), storage);
  return normalised;
}

/** The receipt printer these settings name, as a sentence's object; null for the print dialog. */
export function receiptPrinterName(settings: PrinterSettings): string | null {
  switch (settings.transport) {
    case "classic":
      return null;
    case "network":
      return settings.host === "" ? "l'imprimante réseau" : `l'imprimante réseau ${settings.host}:${settings.port}`;
    case "system":
      return settings.systemPrinter === "" ? "l'imprimante par défaut du système" : `l'imprimante « ${settings.systemPrinter} »`;
    case "bluetooth":
      return settings.bluetoothName === "" ? "l'imprimante Bluetooth" : `l'imprimante Bluetooth « ${settings.bluetoothName} »`;
    case "usb":
      return "l'imprimante USB";
    case "serial":
      return "l'imprimante série";
  }
}

/** The line under "Imprimer le reçu" when a receipt printer is set; null leaves the dialog's own text. */
export function saleReceiptHint(settings: PrinterSettings): string | null {
  const name = receiptPrinterName(settings);
  return name === null ? null : `Le reçu part sur ${name} après la vente.`;
}
