import { describe, expect, it } from "vitest";
import { addLine, emptyCart } from "./cart";
import { bookingLine, nextQuarterHour, professionalDialogText, professionalSummary } from "./booking";
import { catalogItem } from "./test-support";

describe("nextQuarterHour", () => {
  it.each<[string, [number, number, number, number, number, number], string]>([
    ["an exact quarter stays", [2024, 2, 5, 14, 0, 0], "2024-03-05T14:00"],
    // Seconds are dropped before rounding: 30 s past a quarter proposes that quarter.
    ["seconds are cleared first", [2024, 2, 5, 14, 0, 30], "2024-03-05T14:00"],
    ["one minute past rounds up", [2024, 2, 5, 14, 1, 0], "2024-03-05T14:15"],
    ["14:44:59", [2024, 2, 5, 14, 44, 59], "2024-03-05T14:45"],
    ["into the next hour", [2024, 2, 5, 14, 46, 0], "2024-03-05T15:00"],
    ["into the next day", [2024, 11, 31, 23, 50, 0], "2025-01-01T00:00"],
    ["single digits padded", [2024, 0, 2, 8, 3, 0], "2024-01-02T08:15"],
  ])("%s", (_case, [y, mo, d, h, mi, s], text) => {
    expect(nextQuarterHour(new Date(y, mo, d, h, mi, s, 500))).toBe(text);
  });
});

describe("professional dialog", () => {
  const base = "Choisissez le professionnel qui réalisera la prestation et l'heure de début.";
  it.each<[string, number | null, number | null, string]>([
    ["neither", null, null, base],
    ["duration", 45, null, `${base} Durée : 45 min.`],
    ["both", 45, 10, `${base} Durée : 45 min. Battement : 10 min.`],
    ["buffer only", null, 10, `${base} Battement : 10 min.`],
  ])("text with %s", (_case, durationMinutes, bufferMinutes, text) => {
    expect(professionalDialogText({ id: "s", durationMinutes, bufferMinutes, professionals: [] })).toBe(text);
  });

  it.each<[string | null, string]>([
    ["2024-03-05T14:30", "Awa · 05/03 14:30"],
    [null, "Awa"],
  ])("summarises a professional starting %j", (startDatetime, text) => {
    expect(professionalSummary({ userId: "u1", label: "Awa", startDatetime })).toBe(text);
  });
});

describe("bookingLine", () => {
  const item = catalogItem({
    id: "coupe",
    productType: "services",
    service: { id: "s", durationMinutes: 30, bufferMinutes: null, professionals: [{ id: "u1", name: "Awa" }, { id: "u2", name: "Ben" }] },
  });
  const ben = { userId: "u2", label: "Ben", startDatetime: "2024-03-05T15:00" };
  const awa = { userId: "u1", label: "Awa", startDatetime: null };

  it("has its own id and keeps the service's order of professionals", () => {
    const made = bookingLine(item, [ben, awa], "0123456789abcdef");
    expect(made.id).toBe("coupe::svc::01234567");
    expect(made.quantity).toBe(1);
    expect(made.professionals).toEqual([awa, ben]);
  });

  it("two bookings of the same service are two lines", () => {
    let cart = emptyCart("s1");
    cart = addLine(cart, bookingLine(item, [awa]), false).cart;
    cart = addLine(cart, bookingLine(item, [awa]), false).cart;
    expect(cart.items).toHaveLength(2);
    expect(cart.items[0]!.id).not.toBe(cart.items[1]!.id);
    expect(cart.items.every((l) => l.id.startsWith("coupe::svc::") && l.quantity === 1)).toBe(true);
  });
});
