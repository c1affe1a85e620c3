import { useEffect, useState } from "react";
import { formatMoney } from "../../lib/format";
import type { PosShop } from "../cart/types";
import {
  CLOSING_NOTES_MAX,
  closingFigures,
  offeredReasons,
  signedMoney,
  type CashSession,
  type Counts,
  type Denomination,
  type DifferenceReasons,
} from "../cash/cash";
import { denominationsFor, differenceReasons, submitClosing } from "../cash/dialogs";
import type { AdminRequest } from "../cash/requests";
import { DenominationCounter, FIELD, NotesField } from "./CashFields";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "../../frame/Modal";

export interface CashCloseDialogProps {
  session: CashSession;
  shop: PosShop | null;
  /** The shop currency's display name, as the screen shows amounts. */
  currencyName: string;
  request?: AdminRequest;
  onClose(): void;
  onClosed(message: string): void;
  onFailed(message: string): void;
}

/** Counts the drawer, then, when the count is off by more than the threshold, asks why. */
export function CashCloseDialog({ session, shop, currencyName, request, onClose, onClosed, onFailed }: CashCloseDialogProps) {
  const [step, setStep] = useState<"count" | "reason">("count");
  const [denominations, setDenominations] = useState<Denomination[] | null>(null);
  const [reasons, setReasons] = useState<DifferenceReasons>({});
  const [counts, setCounts] = useState<Counts>({});
  const [amount, setAmount] = useState("");
  const [reason, setReason] = useState("");
  const [notes, setNotes] = useState("");
  const [busy, setBusy] = useState(false);
  const currencyCode = shop?.currencyCode ?? null;
  const expected = session.balance_expected ?? null;

  useEffect(() => {
    let current = true;
    void differenceReasons(request).then((r) => current && setReasons(r));
    void denominationsFor(currencyCode, request).then((list) => current && setDenominations(list));
    return () => {
      current = false;
    };
  }, [currencyCode, request]);

  const count = { expected, denominations: denominations ?? [], counts, amount };
  const figures = closingFigures(count);
  const money = (value: number) => formatMoney(value, currencyName);

  const send = async () => {
    if (busy) return;
    setBusy(true);
    const outcome = await submitClosing(session.id, { ...count, reason, notes }, request);
    setBusy(false);
    if (outcome.ok) onClosed(outcome.message);
    else onFailed(outcome.message);
  };

  const inReason = step === "reason";
  const mainLabel = !inReason && figures.reasonRequired ? "Continuer" : "Clôturer";
  const mainDisabled = busy || !figures.entered || denominations === null || (inReason && reason === "");
  const main = () => {
    if (!inReason && figures.reasonRequired) setStep("reason");
    else void send();
  };

  return (
    <Modal
      title="Clôturer la caisse"
      description={inReason ? "Un écart a été constaté — indiquez la raison." : "Comptez les espèces présentes dans le tiroir."}
      onClose={onClose}
      locked={busy}
      testId="pos-cash-close-dialog"
      footer={
        <>
          <button type="button" className={BUTTON_SECONDARY} disabled={busy} onClick={inReason ? () => setStep("count") : onClose}>
            {inReason ? "Retour" : "Annuler"}
          </button>
          <button type="button" className={BUTTON_PRIMARY} disabled={mainDisabled} aria-busy={busy} onClick={main}>
            {mainLabel}
          </button>
        </>
      }
    >
      {inReason ? (
        <div className="space-y-4">
          <p data-testid="pos-cash-difference" className="text-sm font-medium text-amber-800">
            Écart de {signedMoney(figures.difference, currencyName)} par rapport au solde attendu.
          </p>
          <label className="block text-sm text-slate-700">
            Raison de l'écart
            <select value={reason} onChange={(e) => setReason(e.target.value)} className={`${FIELD} mt-1 bg-white`} data-testid="pos-cash-reason">
              <option value="">Choisir une raison…</option>
              {offeredReasons(reasons).map((r) => (
                <option key={r.key} value={r.key}>
                  {r.label}
                </option>
              ))}
            </select>
          </label>
          <NotesField value={notes} onChange={setNotes} maxLength={CLOSING_NOTES_MAX} rows={3} />
        </div>
      ) : (
        <div className="space-y-4">
          {expected !== null && (
            <p className="text-sm text-slate-700">
              Solde attendu : <span className="font-semibold tabular-nums">{money(expected)}</span>
            </p>
          )}
          {denominations !== null &&
            (denominations.length > 0 ? (
              <DenominationCounter
                title="Comptage (quantité par coupure)"
                denominations={denominations}
                currencyName={currencyName}
                counts={counts}
                onChange={setCounts}
              >
                <p data-testid="pos-cash-counted" className="font-semibold tabular-nums text-slate-900">
                  Montant compté : {money(figures.counted)}
                </p>
              </DenominationCounter>
            ) : (
              <label className="block text-sm text-slate-700">
                Montant compté
                <input
                  type="number"
                  inputMode="decimal"
                  min={0}
                  value={amount}
                  onChange={(e) => setAmount(e.target.value)}
                  data-testid="pos-cash-amount"
                  className={`${FIELD} mt-1 text-right tabular-nums`}
                />
              </label>
            ))}
          {figures.tone !== null && (
            <p
              data-testid="pos-cash-difference"
              data-tone={figures.tone}
              className={`text-sm font-semibold tabular-nums ${figures.tone === "ok" ? "text-emerald-700" : "text-amber-700"}`}
            >
              Écart : {signedMoney(figures.difference, currencyName)}
            </p>
          )}
        </div>
      )}
    </Modal>
  );
}
