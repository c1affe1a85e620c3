import { describe, expect, it } from "vitest";
import {
  formatAmount,
  formatBookingStart,
  formatDate,
  formatDayTime,
  formatDraftAge,
  formatMoney,
  formatReceiptAmount,
  formatReceiptDate,
} from "./format";

const NNBSP = "\u202f";

describe("formatAmount", () => {
  it.each<[number, string]>([
    [10120, `10${NNBSP}120`],
    [1234.5, `1${NNBSP}234,5`],
    [0.125, "0,13"],
    [1000000, `1${NNBSP}000${NNBSP}000`],
    [12, "12"],
    [-1234.5, `-1${NNBSP}234,5`],
    [-0, "0"],
    [-0.004, "0"],
  ])("%s → %j", (value, text) => {
    expect(formatAmount(value)).toBe(text);
  });

  it("puts the currency name after a plain space", () => {
    expect(formatMoney(10120, "FCFA")).toBe(`10${NNBSP}120 FCFA`);
  });
});

describe("formatReceiptAmount", () => {
  it.each<[number, string, string]>([
    [12500, "FCFA", "12 500 FCFA"],
    [1000, "FCFA", "1 000 FCFA"],
    [1234.5, "FCFA", "1 234,5 FCFA"],
    [1234567.891, "€", "1 234 567,89 €"],
    [-50, "FCFA", "-50 FCFA"],
    [0, "FCFA", "0 FCFA"],
    [2500, "", "2 500"],
  ])("%s %j → %j", (value, currency, text) => {
    expect(formatReceiptAmount(value, currency)).toBe(text);
  });

  it("leaves no no-break space for the printer", () => {
    expect(formatReceiptAmount(1234567.5, "FCFA")).not.toMatch(/[\u00a0\u202f]/);
  });
});

describe("formatReceiptDate", () => {
  it.each<[Date, string]>([
    [new Date(2026, 11, 15, 19, 37, 56), "15/12/2026 19:37:56"],
    [new Date(2024, 0, 5, 9, 7, 3), "05/01/2024 09:07:03"],
    [new Date(2024, 4, 31, 0, 0, 0), "31/05/2024 00:00:00"],
  ])("%s → %j", (date, text) => {
    expect(formatReceiptDate(date.getTime())).toBe(text);
  });

  it.each([NaN, 8.64e15 + 1, -8.64e15 - 1, Infinity])("leaves a time no calendar holds (%d) empty", (ms) => {
    expect(formatReceiptDate(ms)).toBe("");
  });
});

describe("formatDraftAge", () => {
  const now = new Date(2024, 2, 15, 12, 0).getTime();
  const min = 60_000;
  it.each<[string, number, string]>([
    ["just saved", 0, "à l'instant"],
    ["59 s", 59_000, "à l'instant"],
    ["a clock set back", -5 * min, "à l'instant"],
    ["1 min", min, "il y a 1 min"],
    ["59 min 59 s, minutes not rounded up", 60 * min - 1000, "il y a 59 min"],
    ["1 h", 60 * min, "il y a 1 h"],
    ["1 h 29, hours rounded", 89 * min, "il y a 1 h"],
    ["1 h 30, hours rounded", 90 * min, "il y a 2 h"],
    ["23 h 59", 24 * 60 * min - min, "il y a 24 h"],
    ["one day", 24 * 60 * min, "14/03/2024"],
  ])("%s", (_case, age, text) => {
    expect(formatDraftAge(now - age, now)).toBe(text);
  });

  it("dates in day/month/year", () => {
    expect(formatDate(new Date(2024, 0, 5, 9, 30).getTime())).toBe("05/01/2024");
  });
});

describe("formatDayTime", () => {
  it.each<[Date, string]>([
    [new Date(2024, 0, 5, 9, 7), "05 janv., 09:07"],
    [new Date(2024, 4, 31, 23, 59), "31 mai, 23:59"],
    [new Date(2024, 11, 1, 0, 0), "01 déc., 00:00"],
  ])("%s → %j", (date, text) => {
    expect(formatDayTime(date.getTime())).toBe(text);
  });
});

describe("formatBookingStart", () => {
  it.each<[string | null, string]>([
    ["2024-03-05T14:30", "05/03 14:30"],
    ["2024-12-31T00:00", "31/12 00:00"],
    ["2024-03-05T14:30:00", "05/03 14:30"],
    [null, ""],
    ["", ""],
    ["demain", ""],
    ["2024-02-30T10:00", ""],
    ["2024-13-01T10:00", ""],
    ["2024-03-05T24:00", ""],
    ["2024-03-05 14:30", ""],
  ])("%j → %j", (local, text) => {
    expect(formatBookingStart(local)).toBe(text);
  });
});
