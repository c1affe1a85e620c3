// ESC/POS bytes straight to a USB or serial device through the webview's device access, for
// webviews that have it; elsewhere these transports say they are not available.

export const CHUNK_SIZE = 512;
/** A pause after every fifth chunk lets slow printers empty their buffer. */
export const PAUSE_EVERY = 2560;
export const PAUSE_MS = 5;
export const FINAL_WAIT_MS = 150;
export const SERIAL_BAUD_RATE = 115_200;
export const SERIAL_BUFFER_SIZE = 4096;
/** Printer interface class, or one of the usual receipt-printer and USB-serial vendors. */
export const USB_FILTERS: readonly { classCode?: number; vendorId?: number }[] = [
  { classCode: 7 },
  { vendorId: 0x04b8 },
  { vendorId: 0x0519 },
  { vendorId: 0x1504 },
  { vendorId: 0x1a86 },
  { vendorId: 0x067b },
];

export const USB_UNAVAILABLE = "L'impression USB n'est pas disponible sur cette plateforme.";
export const USB_NO_OUTPUT = "Aucune sortie détectée sur l'imprimante USB.";
export const SERIAL_UNAVAILABLE = "L'impression série n'est pas disponible sur cette plateforme.";

export type Sleep = (ms: number) => Promise<void>;
export const sleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Sends the bytes 512 at a time, each chunk awaited, pausing after the chunks that start at 2 560, 5 120… */
export async function sendInChunks(data: Uint8Array, send: (chunk: Uint8Array) => Promise<void>, wait: Sleep = sleep): Promise<void> {
  for (let offset = 0; offset < data.length; offset += CHUNK_SIZE) {
    await send(data.subarray(offset, offset + CHUNK_SIZE));
    if (offset > 0 && offset % PAUSE_EVERY === 0) await wait(PAUSE_MS);
  }
}

/** The user closed the device chooser without choosing. */
export function isChooserDismissed(e: unknown): boolean {
  if (e === null || typeof e !== "object") return false;
  const { name, message } = e as { name?: unknown; message?: unknown };
  if (name === "NotFoundError" || name === "AbortError") return true;
  const text = typeof message === "string" ? message.toLowerCase() : "";
  return text.includes("no device selected") || text.includes("no port selected");
}

// The parts of the device APIs used here.
interface UsbEndpoint { endpointNumber: number; direction: string }
interface UsbAlternate { alternateSetting?: number; endpoints: UsbEndpoint[] }
interface UsbInterface { interfaceNumber: number; alternates: UsbAlternate[] }
export interface UsbDevice {
  configuration: { interfaces: UsbInterface[] } | null;
  open(): Promise<void>;
  selectConfiguration(value: number): Promise<void>;
  claimInterface(n: number): Promise<void>;
  selectAlternateInterface(n: number, alternate: number): Promise<void>;
  transferOut(endpoint: number, data: Uint8Array): Promise<{ status: string }>;
  releaseInterface(n: number): Promise<void>;
  close(): Promise<void>;
}
export interface UsbAccess {
  requestDevice(options: { filters: readonly object[] }): Promise<UsbDevice>;
}
export interface SerialPortLike {
  open(options: { baudRate: number; bufferSize: number }): Promise<void>;
  writable: { getWriter(): { write(chunk: Uint8Array): Promise<void>; releaseLock(): void } } | null;
  close(): Promise<void>;
}
export interface SerialAccess {
  requestPort(): Promise<SerialPortLike>;
}

export type DeviceOutcome = { cancelled: boolean };

const ignoreFailure = async (step: () => Promise<unknown>) => {
  try {
    await step();
  } catch {
    // Cleaning up after a print must not hide its own outcome.
  }
};

export async function printOverUsb(data: Uint8Array, usb: UsbAccess | undefined, wait: Sleep = sleep): Promise<DeviceOutcome> {
  if (!usb) throw new Error(USB_UNAVAILABLE);
  let device: UsbDevice;
  try {
    device = await usb.requestDevice({ filters: USB_FILTERS });
  } catch (e) {
    if (isChooserDismissed(e)) return { cancelled: true };
    throw e;
  }
  await device.open();
  if (!device.configuration) await device.selectConfiguration(1);
  const output = findOutput(device);
  if (!output) {
    await ignoreFailure(() => device.close());
    throw new Error(USB_NO_OUTPUT);
  }
  try {
    await device.claimInterface(output.interfaceNumber);
    await device.selectAlternateInterface(output.interfaceNumber, output.alternate);
    await sendInChunks(data, async (chunk) => {
      const result = await device.transferOut(output.endpoint, chunk);
      if (result.status !== "ok") throw new Error(`Transfert USB: ${result.status}`);
    }, wait);
    await wait(FINAL_WAIT_MS);
  } finally {
    await ignoreFailure(() => device.releaseInterface(output.interfaceNumber));
    await ignoreFailure(() => device.close());
  }
  return { cancelled: false };
}

function findOutput(device: UsbDevice): { interfaceNumber: number; alternate: number; endpoint: number } | null {
  for (const iface of device.configuration?.interfaces ?? []) {
    for (const alternate of iface.alternates) {
      const out = alternate.endpoints.find((e) => e.direction === "out");
      if (out) return { interfaceNumber: iface.interfaceNumber, alternate: alternate.alternateSetting ?? 0, endpoint: out.endpointNumber };
    }
  }
  return null;
}

export async function printOverSerial(data: Uint8Array, serial: SerialAccess | undefined, wait: Sleep = sleep): Promise<DeviceOutcome> {
  if (!serial) throw new Error(SERIAL_UNAVAILABLE);
  let port: SerialPortLike;
  try {
    port = await serial.requestPort();
  } catch (e) {
    if (isChooserDismissed(e)) return { cancelled: true };
    throw e;
  }
  await port.open({ baudRate: SERIAL_BAUD_RATE, bufferSize: SERIAL_BUFFER_SIZE });
  const writer = port.writable?.getWriter();
  try {
    if (!writer) throw new Error(SERIAL_UNAVAILABLE);
    await sendInChunks(data, (chunk) => writer.write(chunk), wait);
    await wait(FINAL_WAIT_MS);
  } finally {
    await ignoreFailure(async () => writer?.releaseLock());
    await ignoreFailure(() => port.close());
  }
  return { cancelled: false };
}
