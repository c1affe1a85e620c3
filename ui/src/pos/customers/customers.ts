// The customer picker's texts and its local filtering of the screen's customers.
import type { PosCustomer } from "../cart/types";

export const WALK_IN_CUSTOMER = "Client de passage";
export const CUSTOMER_PICKER_LABEL = "Rechercher un client";
export const CUSTOMER_SEARCH_PLACEHOLDER = "Nom, téléphone ou e-mail";
export const NO_CUSTOMER_FOUND = "Aucun client trouvé";
export const CUSTOMER_SEARCH_FAILED = "La recherche en ligne a échoué : seuls les clients de cette caisse sont listés.";
export const ADD_CUSTOMER = "Ajouter un client";

export const NEW_CUSTOMER_TITLE = "Nouveau client";
export const NEW_CUSTOMER_TEXT = "Le client sera disponible immédiatement dans cette caisse.";
export const CUSTOMER_NAME_LABEL = "Nom";
export const CUSTOMER_PHONE_LABEL = "Téléphone";
export const CUSTOMER_EMAIL_LABEL = "E-mail";
export const CANCEL_LABEL = "Annuler";
export const ADD_LABEL = "Ajouter";

/** At most this many local customers are listed, however many match. */
export const CUSTOMER_LIST_LIMIT = 100;
export const ONLINE_SEARCH_PAUSE_MS = 350;
export const ONLINE_SEARCH_COUNT = 10;
const ONLINE_SEARCH_MIN_LENGTH = 2;

/** Customers whose name, e-mail or phone contains the trimmed text, ignoring case; every one for a blank text. */
export function filterCustomers(customers: readonly PosCustomer[], text: string): PosCustomer[] {
  const needle = text.trim().toLowerCase();
  const found: PosCustomer[] = [];
  for (const c of customers) {
    if (found.length === CUSTOMER_LIST_LIMIT) break;
    if (needle === "" || [c.name, c.email, c.phone].some((v) => v !== null && v !== undefined && v.toLowerCase().includes(needle))) {
      found.push(c);
    }
  }
  return found;
}

/** Phone and e-mail under the name, whichever are known. */
export function customerLine(c: Pick<PosCustomer, "phone" | "email">): string {
  return [c.phone, c.email].filter((v): v is string => v !== null && v !== undefined && v.trim() !== "").join(" · ");
}

/** The server is asked only online and for at least two characters. */
export function shouldSearchOnline(text: string, online: boolean): boolean {
  return online && text.trim().length >= ONLINE_SEARCH_MIN_LENGTH;
}

/** "Ajouter" waits for a name. */
export function canAddCustomer(name: string): boolean {
  return name.trim() !== "";
}

export const NAME_REQUIRED = "Saisissez le nom du client.";
export const EMAIL_INVALID = "Adresse e-mail invalide (exemple : nom@domaine.com).";

/** What keeps the new customer from being added, per field; empty when nothing does. */
export function newCustomerProblems(fields: { name: string; email: string }): { name?: string; email?: string } {
  const problems: { name?: string; email?: string } = {};
  if (!canAddCustomer(fields.name)) problems.name = NAME_REQUIRED;
  const email = fields.email.trim();
  if (email !== "" && !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) problems.email = EMAIL_INVALID;
  return problems;
}
