import { useEffect, useState } from "react";
import { formatMoney } from "../../lib/format";
import type { PosShop } from "../cart/types";
import {
  CLOSING_NOTES_MAX,
  closingFigures,
  EXPECTED_BY_PLATFORM_TEXT,
  EXPECTED_CHECKING_TEXT,
  EXPECTED_FAILED_TEXT,
  offeredReasons,
  SESSION_GONE_TEXT,
  signedMoney,
  staleExpectedText,
  type CashSession,
  type Counts,
  type DifferenceReasons,
} from "../cash/cash";
import {
  checkExpected,
  closingAllowed,
  comparedExpected,
  denominationsFor,
  differenceReasons,
  firstField,
  submitClosing,
  type DenominationList,
  type ExpectedCheck,
} from "../cash/dialogs";
import type { CashJournal } from "../cash/cashRecord";
import type { AdminRequest } from "../cash/requests";
import { CountFooter, DenominationCounter, DenominationsFailed, FIELD, NotesField, useFirstFocus } from "./CashFields";
import { SELECT_ON_FOCUS } from "../../frame/selectOnFocus";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "../../frame/Modal";

export interface CashCloseDialogProps {
  /** The session as the panel last had it; its expected balance is asked again on opening. */
  session: CashSession;
  /** When the panel had it (unix ms), to date its figure if it cannot be refreshed. */
  checkedAt: number | null;
  shop: PosShop | null;
  /** The shop currency's display name, as the screen shows amounts. */
  currencyName: string;
  request?: AdminRequest;
  /** Where the accepted opening or closing is recorded. */
  journal?: CashJournal;
  onClose(): void;
  onClosed(message: string): void;
  onFailed(message: string): void;
}

/** Counts the drawer, then, when the count is off by more than the threshold, asks why. */
export function CashCloseDialog({ session, checkedAt, shop, currencyName, request, journal, onClose, onClosed, onFailed }: CashCloseDialogProps) {
  const [step, setStep] = useState<"count" | "reason">("count");
  const [check, setCheck] = useState<ExpectedCheck>({ state: "checking" });
  const [attempt, setAttempt] = useState(0);
  const [denominations, setDenominations] = useState<DenominationList | null>(null);
  const [reasons, setReasons] = useState<DifferenceReasons>({});
  const [counts, setCounts] = useState<Counts>({});
  const [amount, setAmount] = useState("");
  const [reason, setReason] = useState("");
  const [notes, setNotes] = useState("");
  const [busy, setBusy] = useState(false);
  const currencyCode = shop?.currencyCode ?? null;
  const expected = comparedExpected(check);

  useEffect(() => {
    let current = true;
    void checkExpected(session.id, request).then((c) => current && setCheck(c));
    return () => {
      current = false;
    };
  }, [session.id, request, attempt]);

  useEffect(() => {
    let current = true;
    void differenceReasons(request).then((r) => current && setReasons(r));
    void denominationsFor(currencyCode, request).then((list) => current && setDenominations(list));
    return () => {
      current = false;
    };
  }, [currencyCode, request]);

  const pieces = denominations?.list ?? [];
  const count = { expected, denominations: pieces, counts, amount };
  const figures = closingFigures(count);
  const money = (value: number) => formatMoney(value, currencyName);
  const anchor = useFirstFocus(firstField("close", denominations));

  const send = async () => {
    if (busy) return;
    setBusy(true);
    const outcome = await submitClosing(session.id, { ...count, reason, notes }, request, journal);
    setBusy(false);
    if (outcome.ok) onClosed(outcome.message);
    else onFailed(outcome.message);
  };

  const retry = () => {
    setCheck({ state: "checking" });
    setAttempt((n) => n + 1);
  };

  // The figures a count moves, kept in view in the footer.
  const summary = (
    <>
      {pieces.length > 0 && (
        <p data-testid="pos-cash-counted" className="font-semibold tabular-nums text-slate-900">
          Montant compté : {money(figures.counted)}
        </p>
      )}
      {figures.tone !== null && (
        <p
          data-testid="pos-cash-difference"
          data-tone={figures.tone}
          className={`text-sm font-semibold tabular-nums ${figures.tone === "ok" ? "text-emerald-700" : "text-amber-700"}`}
        >
          Écart : {signedMoney(figures.difference, currencyName)}
        </p>
      )}
    </>
  );

  const inReason = step === "reason";
  const mainLabel = !inReason && figures.reasonRequired ? "Continuer" : "Clôturer";
  const mainDisabled = busy || !figures.entered || denominations === null || !closingAllowed(check) || (inReason && reason === "");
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
        <CountFooter summary={inReason ? undefined : summary}>
          <button type="button" className={BUTTON_SECONDARY} disabled={busy} onClick={inReason ? () => setStep("count") : onClose}>
            {inReason ? "Retour" : "Annuler"}
          </button>
          <button type="button" className={BUTTON_PRIMARY} disabled={mainDisabled} aria-busy={busy} onClick={main}>
            {mainLabel}
          </button>
        </CountFooter>
      }
    >
      {inReason ? (
        <div ref={anchor} className="space-y-4">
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
        <div ref={anchor} className="space-y-4">
          <ExpectedBalance check={check} session={session} checkedAt={checkedAt} currencyName={currencyName} onRetry={retry} />
          {denominations?.failure && <DenominationsFailed failure={denominations.failure} then="Saisissez le montant compté." />}
          {denominations !== null &&
            (pieces.length > 0 ? (
              <DenominationCounter
                title="Comptage (quantité par coupure)"
                denominations={pieces}
                currencyName={currencyName}
                counts={counts}
                onChange={setCounts}
              />
            ) : (
              <label className="block text-sm text-slate-700">
                Montant compté
                <input
                  {...SELECT_ON_FOCUS}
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
        </div>
      )}
    </Modal>
  );
}

/** The figure the count is compared with: fresh, being asked, or marked as old when it could not be. */
function ExpectedBalance({ check, session, checkedAt, currencyName, onRetry }: {
  check: ExpectedCheck;
  session: CashSession;
  checkedAt: number | null;
  currencyName: string;
  onRetry(): void;
}) {
  switch (check.state) {
    case "checking":
      return (
        <p role="status" data-testid="pos-cash-expected" data-state="checking" className="text-sm text-slate-600">
          {EXPECTED_CHECKING_TEXT}
        </p>
      );
    case "fresh":
      return check.expected === null ? null : (
        <p data-testid="pos-cash-expected" data-state="fresh" className="text-sm text-slate-700">
          Solde attendu : <span className="font-semibold tabular-nums">{formatMoney(check.expected, currencyName)}</span>
        </p>
      );
    case "gone":
      return (
        <p role="alert" data-testid="pos-cash-expected" data-state="gone" className="text-sm font-medium text-amber-800">
          {SESSION_GONE_TEXT}
        </p>
      );
    case "failed": {
      const old = session.balance_expected ?? null;
      return (
        <div role="alert" data-testid="pos-cash-expected" data-state="failed" className="space-y-1 rounded-md border border-amber-200 bg-amber-50 p-3 text-sm text-amber-900">
          <p className="font-medium">
            {EXPECTED_FAILED_TEXT} {check.failure}
          </p>
          {old !== null && checkedAt !== null && <p className="tabular-nums">{staleExpectedText(old, checkedAt, currencyName)}</p>}
          <p>{EXPECTED_BY_PLATFORM_TEXT}</p>
          <button type="button" className={`${BUTTON_SECONDARY} mt-1`} onClick={onRetry}>
            Réessayer
          </button>
        </div>
      );
    }
  }
}
