// Treasury accounts and tenders for the checkout tests.
import type { PosTreasuryAccount } from "../cart/types";
import type { PaymentEntry } from "./types";

export function account(extra: Partial<PosTreasuryAccount> & Pick<PosTreasuryAccount, "id">): PosTreasuryAccount {
  return { companyId: "co1", shopId: null, label: extra.id, type: "cash", currencyCode: "XAF", ...extra };
}

export const cash = account({ id: "acc-cash", label: "Caisse principale", type: "cash" });
export const momo = account({ id: "acc-momo", label: "Orange Money", type: "mobile_money" });

export function tender(extra: Partial<PaymentEntry> = {}): PaymentEntry {
  return {
    treasuryAccountId: cash.id,
    treasuryAccountLabel: cash.label,
    method: cash.type,
    methodLabel: cash.label,
    amount: 1000,
    amountReceived: 1000,
    changeAmount: 0,
    printReceipt: true,
    ...extra,
  };
}
