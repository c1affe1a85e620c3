// The one way anything is printed (a receipt after a sale, a reprint, the settings' test, the day
// report): the document gives its thermal bytes and its page, the saved settings choose. Every
// print reads the settings afresh; a failure rejects with the text to show and never touches the
// sale it belongs to.
import { printOverSerial, printOverUsb, type SerialAccess, type UsbAccess } from "./deviceTransports";
import { encodeReceipt, type EncodeOptions } from "./escpos";
import { printPageInFrame } from "./framePrint";
import { printBluetooth, printTcp, printToQueue } from "./printerCommands";
import { readPrinterSettings, type PrinterSettings } from "./printerSettings";
import type { ReceiptData } from "./receiptData";
import { renderReceiptPage } from "./receiptPage";

export const NETWORK_HOST_MISSING = "Adresse de l'imprimante réseau manquante.";
export const BLUETOOTH_NOT_CHOSEN = "Aucune imprimante Bluetooth sélectionnée.";
export const TRANSPORT_NOT_SUPPORTED = "Transport d'impression non pris en charge.";
export const RECEIPT_SENT = "Reçu envoyé à l'imprimante.";

export interface PrintOutcome {
  transport: string;
  /** The user closed the USB or serial device chooser. */
  cancelled?: true;
}

/** Laid over the saved settings as they are: the settings test sends what the dialog holds. */
export type PrinterOverrides = Partial<Record<keyof PrinterSettings, unknown>>;

/** Where each transport sends; tests give their own. */
export interface PrintPaths {
  settings(): PrinterSettings;
  printPage(html: string): Promise<void>;
  tcp(host: string, port: number, data: Uint8Array): Promise<void>;
  queue(printer: string | null, data: Uint8Array): Promise<void>;
  bluetooth(deviceId: string, data: Uint8Array): Promise<void>;
  usb(): UsbAccess | undefined;
  serial(): SerialAccess | undefined;
}

const browserNavigator = () => globalThis.navigator as (Navigator & { usb?: UsbAccess; serial?: SerialAccess }) | undefined;

export const defaultPrintPaths: PrintPaths = {
  settings: () => readPrinterSettings(),
  printPage: (html) => printPageInFrame(html),
  tcp: printTcp,
  queue: printToQueue,
  bluetooth: printBluetooth,
  usb: () => browserNavigator()?.usb,
  serial: () => browserNavigator()?.serial,
};

/** Something to print, in both of its forms. */
export interface Printable {
  /** The ESC/POS stream for a receipt printer of the options' width. */
  escpos(options: EncodeOptions): Uint8Array;
  /** The page for the system print dialog. */
  page(): Promise<string>;
}

export const receiptPrintable = (data: ReceiptData): Printable => ({
  escpos: (options) => encodeReceipt(data, options),
  page: () => renderReceiptPage(data),
});

export async function printDocument(doc: Printable, overrides: PrinterOverrides = {}, paths: PrintPaths = defaultPrintPaths): Promise<PrintOutcome> {
  const settings = { ...paths.settings(), ...overrides } as Record<keyof PrinterSettings, unknown>;
  const transport = settings.transport;
  if (transport === "classic") {
    await paths.printPage(await doc.page());
    return { transport };
  }
  if (typeof transport !== "string" || !["network", "system", "bluetooth", "usb", "serial"].includes(transport)) {
    throw new Error(TRANSPORT_NOT_SUPPORTED);
  }
  const bytes = doc.escpos({ width: settings.width as number, openDrawer: Boolean(settings.openDrawer), cut: true });
  switch (transport) {
    case "network": {
      const host = typeof settings.host === "string" ? settings.host : "";
      if (host === "") throw new Error(NETWORK_HOST_MISSING);
      await paths.tcp(host, settings.port as number, bytes);
      break;
    }
    case "system": {
      const printer = typeof settings.systemPrinter === "string" && settings.systemPrinter !== "" ? settings.systemPrinter : null;
      await paths.queue(printer, bytes);
      break;
    }
    case "bluetooth": {
      const id = typeof settings.bluetoothId === "string" ? settings.bluetoothId : "";
      if (id === "") throw new Error(BLUETOOTH_NOT_CHOSEN);
      await paths.bluetooth(id, bytes);
      break;
    }
    case "usb":
    case "serial": {
      const { cancelled } = transport === "usb" ? await printOverUsb(bytes, paths.usb()) : await printOverSerial(bytes, paths.serial());
      return cancelled ? { transport, cancelled: true } : { transport };
    }
  }
  return { transport };
}

export function printReceipt(data: ReceiptData, overrides: PrinterOverrides = {}, paths: PrintPaths = defaultPrintPaths): Promise<PrintOutcome> {
  return printDocument(receiptPrintable(data), overrides, paths);
}

/** Prints a receipt already built, a reprint from the history for instance. */
export function printOrderReceipt(data: ReceiptData): Promise<PrintOutcome> {
  return printReceipt(data);
}

/** What to show for a failed print: an error's message, a rejected text, else the caller's text. */
export function printFailureText(e: unknown, fallback: string): string {
  if (e instanceof Error) return e.message || fallback;
  if (typeof e === "string") return e || fallback;
  return fallback;
}
