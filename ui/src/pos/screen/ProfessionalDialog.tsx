import { useState } from "react";
import { bookingLine, nextQuarterHour, professionalDialogText } from "../cart/booking";
import type { BookedProfessional, CartItem } from "../cart/types";
import type { CatalogItem } from "../catalogue/types";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "../../frame/Modal";

export interface ProfessionalDialogProps {
  item: CatalogItem;
  onConfirm(line: CartItem): void;
  onClose(): void;
}

/** Who performs a booked service, and when it starts. */
export function ProfessionalDialog({ item, onConfirm, onClose }: ProfessionalDialogProps) {
  const professionals = item.service?.professionals ?? [];
  const [starts, setStarts] = useState<Record<string, string>>({});
  const ticked = professionals.filter((p) => p.id in starts);
  const toggle = (id: string) => {
    const next = { ...starts };
    if (id in next) delete next[id];
    else next[id] = nextQuarterHour(new Date());
    setStarts(next);
  };
  const confirm = () => {
    const booked: BookedProfessional[] = ticked.map((p) => ({
      userId: p.id,
      label: p.name,
      startDatetime: starts[p.id] || null,
    }));
    onConfirm(bookingLine(item, booked));
  };
  return (
    <Modal
      title={item.title}
      description={item.service ? professionalDialogText(item.service) : undefined}
      onClose={onClose}
      testId="pos-professional-dialog"
      footer={
        <>
          <button type="button" className={BUTTON_SECONDARY} onClick={onClose}>
            Annuler
          </button>
          <button type="button" className={BUTTON_PRIMARY} disabled={ticked.length === 0} onClick={confirm}>
            Ajouter au panier
          </button>
        </>
      }
    >
      {professionals.length === 0 ? (
        <p className="text-sm text-slate-500">Aucun professionnel assigné à ce service.</p>
      ) : (
        <ul className="space-y-2">
          {professionals.map((p) => {
            const on = p.id in starts;
            return (
              <li key={p.id} className="rounded-lg border border-slate-200 p-2">
                <label className="flex min-h-11 cursor-pointer items-center gap-3 text-sm font-medium text-slate-800">
                  <input type="checkbox" checked={on} onChange={() => toggle(p.id)} className="size-5 accent-primary-700" />
                  {p.name}
                </label>
                {on && (
                  <label className="mt-1 flex items-center gap-2 pl-8 text-sm text-slate-600">
                    Début de la prestation
                    <input
                      type="datetime-local"
                      value={starts[p.id]}
                      onChange={(e) => setStarts({ ...starts, [p.id]: e.target.value })}
                      className="h-11 rounded-md border border-slate-500 px-2 text-slate-900 outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700"
                    />
                  </label>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Modal>
  );
}
