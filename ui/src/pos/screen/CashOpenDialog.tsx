import { useEffect, useMemo, useState } from "react";
import { formatMoney } from "../../lib/format";
import type { PosShop, PosTreasuryAccount } from "../cart/types";
import { cashAccountsFor, countedTotal, NO_DENOMINATIONS_TEXT, OPENING_NOTES_MAX, type CashSession, type Counts } from "../cash/cash";
import { denominationsFor, firstField, submitOpening, type DenominationList } from "../cash/dialogs";
import type { CashJournal } from "../cash/cashRecord";
import type { AdminRequest } from "../cash/requests";
import { CountFooter, DenominationCounter, DenominationsFailed, NotesField, useFirstFocus } from "./CashFields";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "../../frame/Modal";

export interface CashOpenDialogProps {
  shop: PosShop | null;
  /** The shop currency's display name, as the screen shows amounts. */
  currencyName: string;
  treasuryAccounts: readonly PosTreasuryAccount[];
  request?: AdminRequest;
  /** Where the accepted opening or closing is recorded. */
  journal?: CashJournal;
  onClose(): void;
  onOpened(session: CashSession | null, message: string): void;
  onFailed(message: string): void;
}

const CHOICE = "inline-flex min-h-11 items-center rounded-lg border px-3 text-sm font-medium focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700";

/** Opens a drawer session on a cash account with its counted float. */
export function CashOpenDialog({ shop, currencyName, treasuryAccounts, request, journal, onClose, onOpened, onFailed }: CashOpenDialogProps) {
  const accounts = useMemo(() => cashAccountsFor(treasuryAccounts, shop?.id ?? null), [treasuryAccounts, shop]);
  const [accountId, setAccountId] = useState<string | null>(accounts[0]?.id ?? null);
  const [denominations, setDenominations] = useState<DenominationList | null>(null);
  const [counts, setCounts] = useState<Counts>({});
  const [notes, setNotes] = useState("");
  const [busy, setBusy] = useState(false);
  const currencyCode = shop?.currencyCode ?? null;

  useEffect(() => {
    let current = true;
    void denominationsFor(currencyCode, request).then((list) => {
      if (current) setDenominations(list);
    });
    return () => {
      current = false;
    };
  }, [currencyCode, request]);

  const pieces = denominations?.list ?? [];
  const float = countedTotal(pieces, counts);
  const anchor = useFirstFocus(firstField("open", denominations, accountId !== null));

  const send = async () => {
    if (!accountId || busy) return;
    setBusy(true);
    const outcome = await submitOpening({ accountId, denominations: pieces, counts, notes }, request, journal);
    setBusy(false);
    if (outcome.ok) onOpened(outcome.session, outcome.message);
    else onFailed(outcome.message);
  };

  return (
    <Modal
      title="Ouvrir la caisse"
      description="Comptez le fond de caisse pour démarrer la session."
      onClose={onClose}
      locked={busy}
      testId="pos-cash-open-dialog"
      footer={
        <CountFooter
          summary={
            <p data-testid="pos-cash-float" className="font-semibold tabular-nums text-slate-900">
              Fond de caisse : {formatMoney(float, currencyName)}
            </p>
          }
        >
          <button type="button" className={BUTTON_SECONDARY} disabled={busy} onClick={onClose}>
            Annuler
          </button>
          <button type="button" className={BUTTON_PRIMARY} disabled={!accountId || busy} aria-busy={busy} onClick={() => void send()}>
            Ouvrir la session
          </button>
        </CountFooter>
      }
    >
      <div ref={anchor} className="space-y-4">
        {accounts.length === 0 ? (
          <p className="text-sm text-amber-800">Aucun compte espèces configuré pour cette boutique.</p>
        ) : (
          <div className="flex flex-wrap gap-2" role="group" aria-label="Compte espèces">
            {accounts.map((a) => (
              <button
                key={a.id}
                type="button"
                aria-pressed={a.id === accountId}
                data-testid="pos-cash-account"
                onClick={() => setAccountId(a.id)}
                className={`${CHOICE} ${a.id === accountId ? "border-primary-500 bg-primary-100 text-slate-900" : "border-slate-300 bg-white text-slate-700"}`}
              >
                {a.label}
              </button>
            ))}
          </div>
        )}

        {denominations !== null &&
          (pieces.length > 0 ? (
            <DenominationCounter
              title="Fond de caisse (quantité par coupure)"
              denominations={pieces}
              currencyName={currencyName}
              counts={counts}
              onChange={setCounts}
            />
          ) : denominations.failure !== null ? (
            <DenominationsFailed failure={denominations.failure} then="La session ouvrira avec un fond de caisse à zéro." />
          ) : (
            <p className="text-sm text-slate-600">{NO_DENOMINATIONS_TEXT}</p>
          ))}

        <NotesField value={notes} onChange={setNotes} maxLength={OPENING_NOTES_MAX} rows={2} />
      </div>
    </Modal>
  );
}
