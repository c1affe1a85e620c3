// The host's printer commands. Each rejects with the host's French text.
import { invoke } from "../bridge/invoke";

export interface BluetoothPrinter {
  id: string;
  name: string;
}

// Bytes cross the bridge as an array of numbers 0 to 255.
const byteArray = (data: Uint8Array): number[] => Array.from(data);

export function printTcp(host: string, port: number, data: Uint8Array): Promise<void> {
  return invoke<void>("escpos_print_tcp", { host, port, data: byteArray(data) });
}

/** `printer` null: the system's default queue. */
export function printToQueue(printer: string | null, data: Uint8Array): Promise<void> {
  return invoke<void>("escpos_print_cups", { printer, data: byteArray(data) });
}

export function printBluetooth(deviceId: string, data: Uint8Array): Promise<void> {
  return invoke<void>("bluetooth_print", { deviceId, data: byteArray(data) });
}

/** The system's print queues; any failure gives none. */
export async function listSystemPrinters(): Promise<string[]> {
  try {
    const names = await invoke<unknown>("list_system_printers");
    return Array.isArray(names) ? names.filter((n): n is string => typeof n === "string") : [];
  } catch {
    return [];
  }
}

export function listBluetoothPrinters(): Promise<BluetoothPrinter[]> {
  return invoke<BluetoothPrinter[]>("bluetooth_list_printers");
}
