// The professional dialog of bookable services and the lines it makes.
import { formatBookingStart } from "../../lib/format";
import type { CatalogItem, ServiceConfig } from "../catalogue/types";
import { cartItemFrom, LINE_ID_SEPARATOR } from "./cart";
import type { BookedProfessional, CartItem } from "./types";

const pad = (n: number) => String(n).padStart(2, "0");

/**
 * The start proposed for a booking, as a local "YYYY-MM-DDTHH:mm". Seconds are dropped first,
 * then the minute is rounded up to a quarter: 14:00:30 proposes 14:00, 14:01 proposes 14:15.
 */
export function nextQuarterHour(now: Date): string {
  const d = new Date(now.getTime());
  d.setSeconds(0, 0);
  const past = d.getMinutes() % 15;
  if (past !== 0) d.setMinutes(d.getMinutes() + 15 - past);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function professionalDialogText(service: ServiceConfig | null): string {
  let text = "Choisissez le professionnel qui réalisera la prestation et l'heure de début.";
  if (service?.durationMinutes != null) text += ` Durée : ${service.durationMinutes} min.`;
  if (service?.bufferMinutes != null) text += ` Battement : ${service.bufferMinutes} min.`;
  return text;
}

/**
 * A new line per booking: the same service booked twice is two appointments. The professionals
 * keep the service's order whatever the order they were ticked in.
 */
export function bookingLine(
  item: CatalogItem,
  ticked: readonly BookedProfessional[],
  randomId: string = crypto.randomUUID(),
): CartItem {
  const order = (item.service?.professionals ?? []).map((p) => p.id);
  const rank = (p: BookedProfessional) => {
    const at = order.indexOf(p.userId);
    return at < 0 ? order.length : at;
  };
  return {
    ...cartItemFrom(item),
    id: `${item.id}${LINE_ID_SEPARATOR}svc${LINE_ID_SEPARATOR}${randomId.slice(0, 8)}`,
    professionals: [...ticked].sort((a, b) => rank(a) - rank(b)).map((p) => ({ ...p })),
  };
}

export function professionalSummary(p: BookedProfessional): string {
  const start = formatBookingStart(p.startDatetime);
  return start === "" ? p.label : `${p.label} · ${start}`;
}
