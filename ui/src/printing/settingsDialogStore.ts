// The printer settings dialog's state, framework-free: the dialog renders it and calls its
// actions. Changes stay here until saved; the test prints with them as they are.
import { createStore, type StoreApi } from "zustand";
import { listBluetoothPrinters, listSystemPrinters, type BluetoothPrinter } from "./printerCommands";
import { normalisePort, readPrinterSettings, savePrinterSettings, type PrinterSettings, type Transport } from "./printerSettings";
import { printFailureText, printReceipt, type PrintOutcome, type PrinterOverrides } from "./printReceipt";
import { testReceipt, type ReceiptData } from "./receiptData";

export const TEST_CANCELLED = "Test annulé — aucune imprimante sélectionnée.";
export const TEST_SENT = "Ticket de test envoyé à l'imprimante.";
export const TEST_FAILED = "Impossible d'imprimer le ticket de test.";
export const BLUETOOTH_NONE_FOUND = "Aucune imprimante Bluetooth détectée à proximité.";
export const BLUETOOTH_SEARCH_FAILED = "Recherche Bluetooth impossible.";

export interface SettingsDialogState {
  isOpen: boolean;
  /** The values being edited; the port as typed. */
  draft: PrinterSettings;
  portText: string;
  message: string | null;
  queues: string[];
  loadingQueues: boolean;
  bluetoothDevices: BluetoothPrinter[];
  searchingBluetooth: boolean;
  testing: boolean;
}

export interface SettingsDialogActions {
  open(): void;
  close(): void;
  setTransport(transport: Transport): void;
  update(change: Partial<Omit<PrinterSettings, "transport" | "port">>): void;
  setPortText(text: string): void;
  chooseBluetooth(device: BluetoothPrinter): void;
  refreshQueues(): Promise<void>;
  searchBluetooth(): Promise<void>;
  /** True when the test receipt went to the printer and the dialog is still the one that asked. */
  test(): Promise<boolean>;
  /** Saves the normalised values and closes. */
  save(): void;
}

export type SettingsDialogStore = StoreApi<SettingsDialogState & SettingsDialogActions>;

export interface SettingsDialogDeps {
  read(): PrinterSettings;
  save(settings: PrinterSettings): void;
  listQueues(): Promise<string[]>;
  listBluetooth(): Promise<BluetoothPrinter[]>;
  print(data: ReceiptData, overrides: PrinterOverrides): Promise<PrintOutcome>;
  /** The shop the test ticket names; null while the till has none. */
  shopName?(): string | null;
}

export const defaultDeps: SettingsDialogDeps = {
  read: () => readPrinterSettings(),
  save: (settings) => void savePrinterSettings(settings),
  listQueues: listSystemPrinters,
  listBluetooth: listBluetoothPrinters,
  print: (data, overrides) => printReceipt(data, overrides),
};

/** The port the dialog holds: empty, 0 or not a number is 9100. */
export const portFromText = (text: string): number => normalisePort(text.trim() === "" ? NaN : Number(text));

export function createSettingsDialogStore(deps: SettingsDialogDeps = defaultDeps): SettingsDialogStore {
  // Answers that arrive after the dialog closed or reopened are dropped.
  let session = 0;

  return createStore<SettingsDialogState & SettingsDialogActions>()((set, get) => {
    const current = (s: SettingsDialogState): PrinterSettings => ({ ...s.draft, port: portFromText(s.portText) });

    // The queue names load by themselves when the dialog shows the system transport without any.
    const loadQueuesIfNeeded = () => {
      const s = get();
      if (s.isOpen && s.draft.transport === "system" && s.queues.length === 0 && !s.loadingQueues) void get().refreshQueues();
    };

    return {
      isOpen: false,
      draft: deps.read(),
      portText: "",
      message: null,
      queues: [],
      loadingQueues: false,
      bluetoothDevices: [],
      searchingBluetooth: false,
      testing: false,

      open() {
        session += 1;
        const draft = deps.read();
        set({ isOpen: true, draft, portText: String(draft.port), message: null, testing: false, searchingBluetooth: false, loadingQueues: false });
        loadQueuesIfNeeded();
      },

      close() {
        session += 1;
        set({ isOpen: false, testing: false, searchingBluetooth: false, loadingQueues: false });
      },

      setTransport(transport) {
        // A message about the previous transport (a failed search, a test) no longer applies.
        if (transport !== get().draft.transport) set({ message: null });
        set({ draft: { ...get().draft, transport } });
        loadQueuesIfNeeded();
      },

      update(change) {
        set({ draft: { ...get().draft, ...change } });
      },

      setPortText(text) {
        set({ portText: text });
      },

      chooseBluetooth(device) {
        set({ draft: { ...get().draft, bluetoothId: device.id, bluetoothName: device.name } });
      },

      async refreshQueues() {
        const mine = session;
        set({ loadingQueues: true });
        const queues = await deps.listQueues().catch(() => []);
        if (mine !== session) return;
        set({ queues, loadingQueues: false });
      },

      async searchBluetooth() {
        const mine = session;
        set({ searchingBluetooth: true, message: null });
        try {
          const devices = await deps.listBluetooth();
          if (mine !== session) return;
          set({ bluetoothDevices: devices, message: devices.length === 0 ? BLUETOOTH_NONE_FOUND : null });
        } catch (e) {
          if (mine !== session) return;
          set({ message: printFailureText(e, BLUETOOTH_SEARCH_FAILED) });
        } finally {
          if (mine === session) set({ searchingBluetooth: false });
        }
      },

      async test() {
        const mine = session;
        const values = current(get());
        set({ testing: true, message: null });
        let message: string;
        let sent = false;
        try {
          const outcome = await deps.print(testReceipt(values.transport, Date.now(), deps.shopName?.() ?? null), values);
          sent = !outcome.cancelled;
          message = sent ? TEST_SENT : TEST_CANCELLED;
        } catch (e) {
          message = printFailureText(e, TEST_FAILED);
        }
        if (mine !== session) return false;
        set({ testing: false, message });
        return sent;
      },

      save() {
        deps.save(current(get()));
        get().close();
      },
    };
  });
}
