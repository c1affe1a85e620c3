import { Check, Loader2, RefreshCw, Search, Settings2 } from "lucide-react";
import { useRef, useState } from "react";
import { useStore } from "zustand";
import { createSettingsDialogStore, defaultDeps, TEST_SENT, type SettingsDialogStore } from "../../printing/settingsDialogStore";
import { cartShop } from "../cart/cartStore";
import type { Transport } from "../../printing/printerSettings";
import { BUTTON_PRIMARY, HEADER_ICON_BUTTON, Modal } from "../../frame/Modal";
import { SELECT_ON_FOCUS } from "../../frame/selectOnFocus";
import { usePos } from "./usePos";

export const PRINTER_SETTINGS_TITLE = "Réglages de l'imprimante";

const TRANSPORT_CHOICES: { transport: Transport; label: string; hint: string; note?: string }[] = [
  { transport: "classic", label: "Impression standard", hint: "Boîte de dialogue du système, sur n'importe quelle imprimante installée." },
  { transport: "network", label: "Imprimante réseau", hint: "Imprimante ticket connectée en Wi-Fi ou Ethernet." },
  { transport: "system", label: "Imprimante ticket installée", hint: "Imprimante ticket installée sur cet ordinateur (macOS / Linux)." },
  { transport: "bluetooth", label: "Imprimante Bluetooth", hint: "Imprimante ticket sans fil (Bluetooth), sans installation préalable." },
  {
    transport: "usb",
    label: "Imprimante USB",
    hint: "Imprimante ticket branchée en USB (Windows).",
    note: "L'impression USB n'est pas disponible sur cette plateforme.",
  },
  {
    transport: "serial",
    label: "Imprimante série",
    hint: "Imprimante ticket sur port série / USB-série (Windows).",
    note: "L'impression série n'est pas disponible sur cette plateforme.",
  },
];

// The webview of this platform has neither USB nor serial device access.
const hasDeviceAccess = (transport: Transport) => {
  const nav = globalThis.navigator as (Navigator & { usb?: unknown; serial?: unknown }) | undefined;
  return transport === "usb" ? Boolean(nav?.usb) : Boolean(nav?.serial);
};

const FIELD = "min-h-11 w-full rounded-lg border border-slate-500 px-3 text-sm outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700";
const SECONDARY =
  "inline-flex min-h-11 items-center justify-center gap-2 rounded-lg border border-slate-300 px-4 text-sm font-medium text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-60";

/** The header button "Réglages de l'imprimante" and the dialog it opens; `onNotice` hears a sent test. */
export function PrinterSettingsButton({ store: given, onNotice }: { store?: SettingsDialogStore; onNotice?(text: string): void }) {
  // Read when the test prints: the shop chosen by then.
  const shopName = useRef<string | null>(null);
  shopName.current = usePos((s) => cartShop(s)?.name ?? null);
  const [store] = useState(() => given ?? createSettingsDialogStore({ ...defaultDeps, shopName: () => shopName.current }));
  const isOpen = useStore(store, (s) => s.isOpen);
  return (
    <>
      <button
        type="button"
        data-testid="pos-printer-settings"
        aria-label={PRINTER_SETTINGS_TITLE}
        title={PRINTER_SETTINGS_TITLE}
        onClick={() => store.getState().open()}
        className={HEADER_ICON_BUTTON}
      >
        <Settings2 aria-hidden className="size-5" />
      </button>
      {isOpen && <PrinterSettingsDialog store={store} onNotice={onNotice} />}
    </>
  );
}

function PrinterSettingsDialog({ store, onNotice }: { store: SettingsDialogStore; onNotice?(text: string): void }) {
  const s = useStore(store);
  const { draft } = s;
  const actions = store.getState();
  const footer = (
    <div className="flex flex-wrap justify-end gap-2">
      <button type="button" data-testid="printer-test" disabled={s.testing} onClick={() => void actions.test().then((sent) => sent && onNotice?.(TEST_SENT))} className={SECONDARY}>
        {s.testing && <Loader2 aria-hidden className="size-4 animate-spin" />}
        Test
      </button>
      <button
        type="button"
        data-testid="printer-save"
        onClick={() => actions.save()}
        className={`${BUTTON_PRIMARY} text-sm`}
      >
        Enregistrer
      </button>
    </div>
  );

  return (
    <Modal
      title="Imprimante des reçus"
      description="Choisissez comment imprimer les tickets de vente."
      onClose={() => actions.close()}
      footer={footer}
      widthClass="max-w-xl"
      testId="printer-settings-dialog"
    >
      <div role="radiogroup" aria-label="Transport d'impression" className="grid gap-2 sm:grid-cols-2">
        {TRANSPORT_CHOICES.map(({ transport, label, hint, note }) => {
          const selected = draft.transport === transport;
          return (
            <button
              key={transport}
              type="button"
              role="radio"
              aria-checked={selected}
              data-testid={`printer-transport-${transport}`}
              onClick={() => actions.setTransport(transport)}
              className={`flex min-h-16 flex-col items-start rounded-lg border px-3 py-2 text-left ${
                selected ? "border-primary-700 bg-primary-50 ring-1 ring-primary-700" : "border-slate-200 hover:bg-slate-50"
              }`}
            >
              <span className="flex items-center gap-1 text-sm font-medium text-slate-900">
                {selected && <Check aria-hidden className="size-4 text-primary-700" />}
                {label}
              </span>
              <span className="text-xs text-slate-600">{hint}</span>
              {note && !hasDeviceAccess(transport) && <span className="mt-1 text-xs font-medium text-amber-800">{note}</span>}
            </button>
          );
        })}
      </div>

      {draft.transport === "network" && (
        <div className="mt-4 grid grid-cols-[1fr_8rem] gap-3">
          <label className="text-sm font-medium text-slate-700">
            Adresse IP
            <input
              data-testid="printer-host"
              value={draft.host}
              placeholder="192.168.1.50"
              onChange={(e) => actions.update({ host: e.target.value })}
              className={`${FIELD} mt-1 font-normal`}
            />
          </label>
          <label className="text-sm font-medium text-slate-700">
            Port
            <input
              {...SELECT_ON_FOCUS}
              data-testid="printer-port"
              type="number"
              inputMode="numeric"
              value={s.portText}
              onChange={(e) => actions.setPortText(e.target.value)}
              className={`${FIELD} mt-1 font-normal`}
            />
          </label>
        </div>
      )}

      {draft.transport === "system" && (
        <div className="mt-4 flex items-end gap-2">
          <label className="min-w-0 flex-1 text-sm font-medium text-slate-700">
            Imprimante
            <select
              data-testid="printer-queue"
              value={draft.systemPrinter}
              onChange={(e) => actions.update({ systemPrinter: e.target.value })}
              className={`${FIELD} mt-1 bg-white font-normal`}
            >
              <option value="">Imprimante par défaut</option>
              {s.queues.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
              {draft.systemPrinter !== "" && !s.queues.includes(draft.systemPrinter) && (
                <option value={draft.systemPrinter}>{draft.systemPrinter}</option>
              )}
            </select>
          </label>
          <button type="button" data-testid="printer-queue-refresh" onClick={() => void actions.refreshQueues()} className={SECONDARY}>
            <RefreshCw aria-hidden className={`size-4 ${s.loadingQueues ? "animate-spin" : ""}`} />
            Actualiser
          </button>
        </div>
      )}

      {draft.transport === "bluetooth" && (
        <div className="mt-4 space-y-2">
          <div className="flex items-center justify-between gap-2">
            <p data-testid="printer-bluetooth-selected" className="text-sm text-slate-700">
              {draft.bluetoothName !== "" ? `Sélectionnée : ${draft.bluetoothName}` : "Aucune imprimante sélectionnée"}
            </p>
            <button
              type="button"
              data-testid="printer-bluetooth-search"
              disabled={s.searchingBluetooth}
              onClick={() => void actions.searchBluetooth()}
              className={SECONDARY}
            >
              {s.searchingBluetooth ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Search aria-hidden className="size-4" />}
              Rechercher
            </button>
          </div>
          {s.bluetoothDevices.length > 0 && (
            <ul className="space-y-1">
              {s.bluetoothDevices.map((device) => {
                const chosen = device.id === draft.bluetoothId;
                return (
                  <li key={device.id}>
                    <button
                      type="button"
                      aria-pressed={chosen}
                      onClick={() => actions.chooseBluetooth(device)}
                      className={`flex min-h-11 w-full items-center gap-2 rounded-lg border px-3 py-1 text-left ${
                        chosen ? "border-primary-500 bg-primary-50" : "border-slate-200 hover:bg-slate-50"
                      }`}
                    >
                      {chosen && <Check aria-hidden className="size-4 shrink-0 text-primary-700" />}
                      <span className="min-w-0 flex-1">
                        <span className="block text-sm text-slate-900">{device.name}</span>
                        <span className="block truncate font-mono text-[11px] text-slate-600">{device.id}</span>
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}

      {draft.transport !== "classic" && (
        <div className="mt-4 flex flex-wrap items-center gap-4">
          <label className="text-sm font-medium text-slate-700">
            Largeur du papier
            <select
              data-testid="printer-width"
              value={draft.width}
              onChange={(e) => actions.update({ width: e.target.value === "42" ? 42 : 32 })}
              className={`${FIELD} mt-1 bg-white font-normal`}
            >
              <option value="32">58 mm</option>
              <option value="42">80 mm</option>
            </select>
          </label>
          <label className="flex min-h-11 items-center gap-2 self-end text-sm text-slate-700">
            <input
              type="checkbox"
              role="switch"
              data-testid="printer-drawer"
              checked={draft.openDrawer}
              onChange={(e) => actions.update({ openDrawer: e.target.checked })}
              className="size-5 accent-primary-600"
            />
            Ouvrir le tiroir-caisse
          </label>
        </div>
      )}

      {s.message !== null && (
        <p role="status" data-testid="printer-message" className="mt-4 rounded-lg bg-slate-100 px-3 py-2 text-sm text-slate-700">
          {s.message}
        </p>
      )}
    </Modal>
  );
}
