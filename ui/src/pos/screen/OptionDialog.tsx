import { Check } from "lucide-react";
import { useState } from "react";
import { formatMoney } from "../../lib/format";
import { configuredLine, configuredPrice, groupLabel, isSelectionValid, optionAdjustmentText, toggleOption } from "../cart/options";
import type { CatalogItem } from "../catalogue/types";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "../../frame/Modal";

export interface OptionDialogProps {
  item: CatalogItem;
  currencyName: string;
  onConfirm(line: ReturnType<typeof configuredLine>): void;
  onClose(): void;
}

/** Composes a configurable product from its option groups. */
export function OptionDialog({ item, currencyName, onConfirm, onClose }: OptionDialogProps) {
  const [selection, setSelection] = useState<Record<string, string[]>>({});
  const valid = isSelectionValid(item.menus, selection);
  const price = configuredPrice(item, selection);
  return (
    <Modal
      title={item.title}
      description="Composez le produit : choisissez les options de chaque groupe."
      onClose={onClose}
      testId="pos-option-dialog"
      footer={
        <>
          <button type="button" className={BUTTON_SECONDARY} onClick={onClose}>
            Annuler
          </button>
          <button
            type="button"
            data-testid="pos-option-confirm"
            className={`${BUTTON_PRIMARY} tabular-nums`}
            disabled={!valid}
            onClick={() => onConfirm(configuredLine(item, selection))}
          >
            Ajouter — {formatMoney(price, currencyName)}
          </button>
        </>
      }
    >
      <div className="space-y-4">
        {item.menus.map((group) => (
          <fieldset key={group.id || group.name}>
            <legend className="mb-2 text-sm font-semibold text-slate-800">{groupLabel(group, selection)}</legend>
            <div className="grid grid-cols-2 gap-2">
              {group.options.map((option) => {
                const on = (selection[group.id] ?? []).includes(option.id);
                return (
                  <button
                    key={option.id}
                    type="button"
                    aria-pressed={on}
                    onClick={() => setSelection(toggleOption(selection, group, option.id))}
                    className={`flex min-h-12 items-center gap-2 rounded-lg border px-3 text-left text-sm ${
                      on ? "border-primary-500 bg-primary-50" : "border-slate-200 hover:bg-slate-50"
                    }`}
                  >
                    <span className="min-w-0 flex-1">{option.name}</span>
                    <span className="shrink-0 tabular-nums text-slate-600">{optionAdjustmentText(option.priceAdjustment)}</span>
                    {on && <Check aria-hidden className="size-4 shrink-0 text-primary-700" />}
                  </button>
                );
              })}
            </div>
          </fieldset>
        ))}
      </div>
    </Modal>
  );
}
