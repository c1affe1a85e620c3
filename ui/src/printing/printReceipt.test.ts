import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startCapturePrinter, type CapturePrinter } from "../test/capturePrinter";
import { useHostTransport } from "../test/host";
import { USB_UNAVAILABLE, type UsbAccess, type UsbDevice } from "./deviceTransports";
import { encodeReceipt } from "./escpos";
import { defaultPrinterSettings, type PrinterSettings } from "./printerSettings";
import {
  BLUETOOTH_NOT_CHOSEN,
  NETWORK_HOST_MISSING,
  TRANSPORT_NOT_SUPPORTED,
  defaultPrintPaths,
  printFailureText,
  printReceipt,
  type PrintPaths,
} from "./printReceipt";
import { testReceipt } from "./receiptData";

const receipt = testReceipt("network", Date.UTC(2026, 11, 15, 9, 30));

/** Paths that record what each transport was given. */
function recordingPaths(stored: Partial<PrinterSettings> = {}, usb?: UsbAccess) {
  const calls: { path: string; args: unknown[] }[] = [];
  const record = (path: string) => async (...args: unknown[]) => void calls.push({ path, args });
  const paths: PrintPaths = {
    settings: () => ({ ...defaultPrinterSettings(), ...stored }),
    printPage: record("page"),
    tcp: record("tcp"),
    queue: record("queue"),
    bluetooth: record("bluetooth"),
    usb: () => usb,
    serial: () => undefined,
  };
  return { paths, calls };
}

describe("print dispatch", () => {
  it("prints the receipt page through the dialog when nothing is stored", async () => {
    const { paths, calls } = recordingPaths();
    await expect(printReceipt(receipt, {}, paths)).resolves.toEqual({ transport: "classic" });
    expect(calls.map((c) => c.path)).toEqual(["page"]);
    expect(calls[0]?.args[0]).toContain("<title>#POS_ORDER_TEST</title>");
  });

  it("encodes with the stored width and drawer and sends the bytes to the network printer", async () => {
    const { paths, calls } = recordingPaths({ transport: "network", host: "192.168.1.50", port: 9100, width: 42, openDrawer: true });
    await expect(printReceipt(receipt, {}, paths)).resolves.toEqual({ transport: "network" });
    expect(calls).toEqual([{ path: "tcp", args: ["192.168.1.50", 9100, encodeReceipt(receipt, { width: 42, openDrawer: true, cut: true })] }]);
  });

  it("lays the overrides over the stored values without normalising them", async () => {
    const { paths, calls } = recordingPaths({ transport: "system", systemPrinter: "Ticket" });
    await printReceipt(receipt, { transport: "network", host: " 192.168.1.50 ", port: 9101 }, paths);
    expect(calls[0]?.path).toBe("tcp");
    expect(calls[0]?.args.slice(0, 2)).toEqual([" 192.168.1.50 ", 9101]);
  });

  it.each([
    ["Ticket", "Ticket"],
    ["", null],
  ])("sends to the queue %j as %j", async (systemPrinter, printer) => {
    const { paths, calls } = recordingPaths({ transport: "system", systemPrinter });
    await expect(printReceipt(receipt, {}, paths)).resolves.toEqual({ transport: "system" });
    expect(calls[0]?.path).toBe("queue");
    expect(calls[0]?.args[0]).toBe(printer);
  });

  it.each<[string, Partial<PrinterSettings> | Record<string, unknown>, string]>([
    ["network without address", { transport: "network", host: "" }, NETWORK_HOST_MISSING],
    ["Bluetooth without a device", { transport: "bluetooth", bluetoothId: "" }, BLUETOOTH_NOT_CHOSEN],
    ["a transport outside the six", { transport: "fax" }, TRANSPORT_NOT_SUPPORTED],
    ["USB on a webview without device access", { transport: "usb" }, USB_UNAVAILABLE],
    ["serial on a webview without device access", { transport: "serial" }, "L'impression série n'est pas disponible sur cette plateforme."],
  ])("fails for %s and sends nothing", async (_, overrides, message) => {
    const { paths, calls } = recordingPaths();
    await expect(printReceipt(receipt, overrides, paths)).rejects.toThrow(message);
    expect(calls).toEqual([]);
  });

  it("sends to the chosen Bluetooth printer", async () => {
    const { paths, calls } = recordingPaths({ transport: "bluetooth", bluetoothId: "4f1c0b6e-0000-5000-8000-00000000abcd", bluetoothName: "PT-210" });
    await expect(printReceipt(receipt, {}, paths)).resolves.toEqual({ transport: "bluetooth" });
    expect(calls[0]?.args[0]).toBe("4f1c0b6e-0000-5000-8000-00000000abcd");
  });

  it("reports a dismissed USB chooser as cancelled", async () => {
    const usb: UsbAccess = { requestDevice: () => Promise.reject(Object.assign(new Error("No device selected."), { name: "NotFoundError" })) };
    const { paths } = recordingPaths({ transport: "usb" }, usb);
    await expect(printReceipt(receipt, {}, paths)).resolves.toEqual({ transport: "usb", cancelled: true });
  });

  it("sends USB bytes to the first out endpoint and releases the device", async () => {
    const steps: string[] = [];
    const sent: Uint8Array[] = [];
    const device: UsbDevice = {
      configuration: null,
      open: async () => void steps.push("open"),
      selectConfiguration: async (value) => {
        steps.push(`configuration ${value}`);
        device.configuration = {
          interfaces: [
            { interfaceNumber: 0, alternates: [{ endpoints: [{ endpointNumber: 1, direction: "in" }] }] },
            { interfaceNumber: 1, alternates: [{ alternateSetting: 2, endpoints: [{ endpointNumber: 3, direction: "out" }] }] },
          ],
        };
      },
      claimInterface: async (n) => void steps.push(`claim ${n}`),
      selectAlternateInterface: async (n, alt) => void steps.push(`alternate ${n} ${alt}`),
      transferOut: async (endpoint, data) => {
        sent.push(data.slice());
        steps.push(`out ${endpoint}`);
        return { status: "ok" };
      },
      releaseInterface: async (n) => void steps.push(`release ${n}`),
      close: async () => void steps.push("close"),
    };
    const { paths } = recordingPaths({ transport: "usb" }, { requestDevice: async () => device });
    await expect(printReceipt(receipt, {}, paths)).resolves.toEqual({ transport: "usb" });
    expect(steps.slice(0, 4)).toEqual(["open", "configuration 1", "claim 1", "alternate 1 2"]);
    expect(steps.slice(-2)).toEqual(["release 1", "close"]);
    expect(Buffer.concat(sent)).toEqual(Buffer.from(encodeReceipt(receipt, { cut: true })));
  });
});

describe("the text of a failed print", () => {
  it.each<[unknown, string]>([
    [new Error("Connexion imprimante impossible: Connection refused"), "Connexion imprimante impossible: Connection refused"],
    ["Impression refusée: lp: The printer or class does not exist.", "Impression refusée: lp: The printer or class does not exist."],
    [{ code: 3 }, "Impossible d'imprimer le reçu."],
    [new Error(""), "Impossible d'imprimer le reçu."],
    [undefined, "Impossible d'imprimer le reçu."],
  ])("%j shows %j", (e, text) => {
    expect(printFailureText(e, "Impossible d'imprimer le reçu.")).toBe(text);
  });
});

describe("printing through the host's commands", () => {
  let printer: CapturePrinter;
  beforeAll(async () => {
    useHostTransport();
    printer = await startCapturePrinter();
  });
  afterAll(() => printer.close());

  const settings = (stored: Partial<PrinterSettings>): PrintPaths => ({ ...defaultPrintPaths, settings: () => ({ ...defaultPrinterSettings(), ...stored }) });

  it("delivers exactly the encoded receipt to a network printer", async () => {
    const job = printer.nextJob();
    await expect(printReceipt(receipt, {}, settings({ transport: "network", host: "127.0.0.1", port: printer.port }))).resolves.toEqual({ transport: "network" });
    expect(new Uint8Array(await job)).toEqual(encodeReceipt(receipt, { width: 32, openDrawer: false, cut: true }));
  });

  it("rejects with the host's French text when nothing listens", async () => {
    const closed = await startCapturePrinter();
    const port = closed.port;
    await closed.close();
    await expect(printReceipt(receipt, {}, settings({ transport: "network", host: "127.0.0.1", port }))).rejects.toThrow(/^Connexion imprimante impossible: /);
  });
});
