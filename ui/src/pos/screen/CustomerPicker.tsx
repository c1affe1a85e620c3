import { Check, ChevronDown, Loader2, Search, UserPlus, UserRound } from "lucide-react";
import { useContext, useEffect, useId, useMemo, useRef, useState, type FormEvent } from "react";
import { useStore } from "zustand";
import { errorText, type Database } from "../../bridge";
import type { PosCustomer } from "../cart/types";
import { createCustomer, customerAddedMessage, CUSTOMER_CREATE_FAILED } from "../customers/create";
import {
  ADD_CUSTOMER,
  ADD_LABEL,
  CANCEL_LABEL,
  CUSTOMER_EMAIL_LABEL,
  CUSTOMER_NAME_LABEL,
  CUSTOMER_PHONE_LABEL,
  CUSTOMER_PICKER_LABEL,
  CUSTOMER_SEARCH_PLACEHOLDER,
  customerLine,
  filterCustomers,
  NEW_CUSTOMER_TEXT,
  newCustomerProblems,
  NEW_CUSTOMER_TITLE,
  CUSTOMER_SEARCH_FAILED,
  NO_CUSTOMER_FOUND,
  WALK_IN_CUSTOMER,
} from "../customers/customers";
import { createCustomerPickerStore } from "../customers/pickerStore";
import { CREATE_CUSTOMERS, permitted } from "../permissions";
import type { PosStore } from "../posStore";
import { BUTTON_PRIMARY, BUTTON_SECONDARY, Modal } from "../../frame/Modal";
import { PosStoreContext, usePos } from "./usePos";

export interface CustomerPickerProps {
  db: Database;
  /** Asked for once a customer is created, so the server hears of it soon. */
  syncNow(): void;
  /** The new-customer dialog opened or closed: the screen quiets the wedge scanner meanwhile. */
  onDialogOpenChange?(open: boolean): void;
}

function usePosStore(): PosStore {
  const store = useContext(PosStoreContext);
  if (!store) throw new Error("CustomerPicker outside the point-of-sale screen");
  return store;
}

/** The cart's customer: a list of the screen's customers, completed by the server while online. */
export function CustomerPicker({ db, syncNow, onDialogOpenChange }: CustomerPickerProps) {
  const pos = usePosStore();
  const [picker] = useState(() =>
    createCustomerPickerStore({
      db,
      companyId: () => pos.getState().companyId,
      onFound: (found) => pos.getState().addCustomers(found, "last"),
    }),
  );
  const { isOpen, text, busy, searchFailed } = useStore(picker);
  const customers = usePos((s) => s.reference.customers);
  const chosen = usePos((s) => s.cart.customer);
  const canCreate = usePos((s) => permitted(s.flags.permissions, CREATE_CUSTOMERS));
  const setCustomer = usePos((s) => s.setCustomer);
  const [adding, setAdding] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const listId = useId();
  const listed = useMemo(() => (isOpen ? filterCustomers(customers, text) : []), [isOpen, customers, text]);

  // A search still waiting must not land after the screen is gone.
  useEffect(() => () => picker.getState().close(), [picker]);

  useEffect(() => {
    if (!isOpen) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) picker.getState().close();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [isOpen, picker]);

  const report = useRef(onDialogOpenChange);
  report.current = onDialogOpenChange;
  useEffect(() => {
    if (!adding) return;
    report.current?.(true);
    return () => report.current?.(false);
  }, [adding]);

  const choose = (customer: PosCustomer | null) => {
    setCustomer(customer);
    picker.getState().close();
    toggle.current?.focus();
  };

  return (
    <div ref={root} className="relative flex items-center gap-2">
      <button
        ref={toggle}
        type="button"
        data-testid="pos-customer-picker"
        // Named by the customer it shows; what it does is its description.
        title={CUSTOMER_PICKER_LABEL}
        aria-expanded={isOpen}
        aria-controls={isOpen ? listId : undefined}
        onClick={() => (isOpen ? picker.getState().close() : picker.getState().open())}
        className="inline-flex min-h-11 min-w-0 flex-1 items-center gap-2 rounded-lg border border-slate-300 bg-white px-3 text-left text-sm font-medium text-slate-800 hover:bg-slate-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
      >
        <UserRound aria-hidden className="size-4 shrink-0 text-slate-500" />
        <span className="min-w-0 flex-1 truncate">{chosen ? chosen.name : WALK_IN_CUSTOMER}</span>
        <ChevronDown aria-hidden className="size-4 shrink-0" />
      </button>
      {canCreate && (
        <button
          type="button"
          data-testid="pos-add-customer"
          aria-label={ADD_CUSTOMER}
          title={ADD_CUSTOMER}
          onClick={() => {
            picker.getState().close();
            setAdding(true);
          }}
          className="flex size-11 shrink-0 items-center justify-center rounded-lg border border-slate-300 bg-white text-slate-700 hover:bg-slate-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
        >
          <UserPlus aria-hidden className="size-5" />
        </button>
      )}
      {isOpen && (
        <div
          className="absolute left-0 right-0 top-full z-40 mt-1 rounded-lg border border-slate-200 bg-white p-1 shadow-lg"
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.stopPropagation();
            picker.getState().close();
            toggle.current?.focus();
          }}
        >
          <label className="mb-1 flex min-h-11 items-center gap-2 rounded-md border border-slate-500 px-3 focus-within:border-primary-700 focus-within:ring-1 focus-within:ring-primary-700">
            <Search aria-hidden className="size-4 shrink-0 text-slate-400" />
            <input
              type="search"
              data-testid="pos-customer-search"
              autoFocus
              value={text}
              onChange={(e) => picker.getState().setText(e.target.value)}
              placeholder={CUSTOMER_SEARCH_PLACEHOLDER}
              aria-label={CUSTOMER_SEARCH_PLACEHOLDER}
              aria-busy={busy}
              className="min-w-0 flex-1 bg-transparent text-sm outline-none"
            />
            {busy && <Loader2 aria-hidden data-testid="pos-customer-search-busy" className="size-4 shrink-0 animate-spin text-slate-400" />}
          </label>
          {/* A list of buttons: each choice is pressed like any button, by touch, Enter or Space. */}
          <ul id={listId} aria-label={CUSTOMER_PICKER_LABEL} className="max-h-80 overflow-auto">
            <CustomerOption label={WALK_IN_CUSTOMER} selected={chosen === null} onChoose={() => choose(null)} />
            {listed.map((c) => (
              <CustomerOption
                key={c.id}
                label={c.name}
                detail={customerLine(c)}
                selected={chosen?.id === c.id}
                onChoose={() => choose(c)}
              />
            ))}
            {searchFailed ? (
              <li role="status" data-testid="pos-customer-search-failed" className="px-3 py-2 text-sm text-amber-800">
                {CUSTOMER_SEARCH_FAILED}
              </li>
            ) : (
              listed.length === 0 && <li className="px-3 py-2 text-sm text-slate-500">{NO_CUSTOMER_FOUND}</li>
            )}
          </ul>
        </div>
      )}
      {adding && (
        <NewCustomerDialog
          db={db}
          syncNow={syncNow}
          onClose={() => setAdding(false)}
        />
      )}
    </div>
  );
}

function CustomerOption({ label, detail, selected, onChoose }: { label: string; detail?: string; selected: boolean; onChoose(): void }) {
  return (
    <li>
      <button
        type="button"
        data-testid="pos-customer-option"
        aria-current={selected ? "true" : undefined}
        onClick={onChoose}
        className="flex min-h-11 w-full items-center gap-2 rounded-md px-3 py-1 text-left text-sm hover:bg-slate-100 focus-visible:bg-slate-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary-700"
      >
        <span className="min-w-0 flex-1">
          <span className="block truncate font-medium text-slate-900">{label}</span>
          {detail && <span className="block truncate text-xs text-slate-600">{detail}</span>}
        </span>
        {selected && <Check aria-hidden className="size-4 shrink-0 text-primary-700" />}
      </button>
    </li>
  );
}

const FIELD =
  "mt-1 h-11 w-full rounded-lg border border-slate-500 px-3 text-sm outline-none focus:border-primary-700 focus:ring-1 focus:ring-primary-700 disabled:bg-slate-50";

/** Mounted afresh at each opening, so its fields start empty. */
function NewCustomerDialog({ db, syncNow, onClose }: { db: Database; syncNow(): void; onClose(): void }) {
  const pos = usePosStore();
  const [name, setName] = useState("");
  const [phone, setPhone] = useState("");
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const formId = "pos-new-customer-form";
  const nameId = `${formId}-name`;
  const emailId = `${formId}-email`;
  // Shown once "Ajouter" was pressed, and gone from a field as soon as it is right.
  const [checked, setChecked] = useState(false);
  const problems = checked ? newCustomerProblems({ name, email }) : {};

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setChecked(true);
    const found = newCustomerProblems({ name, email });
    if (found.name !== undefined || found.email !== undefined) {
      document.getElementById(found.name !== undefined ? nameId : emailId)?.focus();
      return;
    }
    setBusy(true);
    setError(null);
    const { companyId, addCustomers, setCustomer, showMessage } = pos.getState();
    try {
      if (companyId === null) throw new Error(CUSTOMER_CREATE_FAILED);
      const customer = await createCustomer(db, companyId, { name, email, phone });
      addCustomers([customer], "first");
      setCustomer(customer);
      onClose();
      showMessage(customerAddedMessage(customer.name), "info");
      syncNow();
    } catch (e) {
      const text = errorText(e) || CUSTOMER_CREATE_FAILED;
      setError(text);
      showMessage(text, "error");
      setBusy(false);
    }
  };


  return (
    <Modal
      title={NEW_CUSTOMER_TITLE}
      description={NEW_CUSTOMER_TEXT}
      onClose={onClose}
      locked={busy}
      testId="pos-new-customer-dialog"
      widthClass="max-w-md"
      footer={
        <>
          <button type="button" className={BUTTON_SECONDARY} disabled={busy} onClick={onClose}>
            {CANCEL_LABEL}
          </button>
          <button type="submit" form={formId} className={BUTTON_PRIMARY} disabled={busy} aria-busy={busy}>
            {busy && <Loader2 aria-hidden className="size-4 animate-spin" />}
            {ADD_LABEL}
          </button>
        </>
      }
    >
      <form id={formId} noValidate onSubmit={(e) => void submit(e)} className="space-y-3">
        <label className="block text-sm font-medium text-slate-700">
          {CUSTOMER_NAME_LABEL}
          <input
            id={nameId}
            data-autofocus
            value={name}
            disabled={busy}
            aria-invalid={problems.name !== undefined}
            aria-describedby={problems.name !== undefined ? `${nameId}-problem` : undefined}
            onChange={(e) => setName(e.target.value)}
            className={FIELD}
          />
        </label>
        <FieldProblem id={`${nameId}-problem`} text={problems.name} />
        <label className="block text-sm font-medium text-slate-700">
          {CUSTOMER_PHONE_LABEL}
          <input type="tel" value={phone} disabled={busy} onChange={(e) => setPhone(e.target.value)} className={FIELD} />
        </label>
        <label className="block text-sm font-medium text-slate-700">
          {CUSTOMER_EMAIL_LABEL}
          <input
            id={emailId}
            type="email"
            value={email}
            disabled={busy}
            aria-invalid={problems.email !== undefined}
            aria-describedby={problems.email !== undefined ? `${emailId}-problem` : undefined}
            onChange={(e) => setEmail(e.target.value)}
            className={FIELD}
          />
        </label>
        <FieldProblem id={`${emailId}-problem`} text={problems.email} />
        {error !== null && (
          <p role="alert" className="text-sm text-red-700">
            {error}
          </p>
        )}
      </form>
    </Modal>
  );
}

function FieldProblem({ id, text }: { id: string; text: string | undefined }) {
  if (text === undefined) return null;
  return (
    <p id={id} data-testid="pos-new-customer-problem" className="-mt-2 text-sm text-red-700">
      {text}
    </p>
  );
}
