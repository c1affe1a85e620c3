// @vitest-environment jsdom
// The payment dialog as the cashier meets it: the proposed amount, the receipt's printer, Escape.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PRINTER_SETTINGS_KEY } from "../../printing/printerSettings";
import type { PosTreasuryAccount } from "../cart/types";
import { PaymentDialog } from "./PaymentDialog";

const CASH: PosTreasuryAccount = { id: "a1", companyId: "co1", shopId: null, label: "Espèces", type: "cash", currencyCode: null };

beforeEach(() => localStorage.clear());
afterEach(cleanup);

function renderDialog(onComplete = vi.fn(() => new Promise<boolean>(() => {}))) {
  const onClose = vi.fn();
  render(<PaymentDialog companyId="co1" total={1000} currencyName="FCFA" accounts={[CASH]} onComplete={onComplete} onClose={onClose} />);
  return { onClose, onComplete };
}

const amount = () => screen.getByTestId("pos-payment-amount") as HTMLInputElement;

describe("the payment dialog", () => {
  it("opens with the total selected in the received amount, so typing replaces it", () => {
    renderDialog();
    const field = amount();
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe("1000");
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 4]);
  });

  it.each<[string, object | null, string]>([
    ["the print dialog when no receipt printer is set", null, "Ouvre le dialogue d'impression après la vente."],
    ["the network printer that will print", { transport: "network", host: "192.168.1.50", port: 9100 }, "Le reçu part sur l'imprimante réseau 192.168.1.50:9100 après la vente."],
  ])("names %s under « Imprimer le reçu »", (_, settings, hint) => {
    if (settings) localStorage.setItem(PRINTER_SETTINGS_KEY, JSON.stringify(settings));
    renderDialog();
    expect(screen.getByText("Imprimer le reçu").nextElementSibling?.textContent).toBe(hint);
  });

  it("closes on Escape, but not while the sale is being stored", () => {
    const first = renderDialog();
    fireEvent.keyDown(amount(), { key: "Escape" });
    expect(first.onClose).toHaveBeenCalledTimes(1);
    cleanup();

    const second = renderDialog();
    fireEvent.keyDown(amount(), { key: "Enter" });
    expect(second.onComplete).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(amount(), { key: "Escape" });
    expect(second.onClose).not.toHaveBeenCalled();
  });
});
