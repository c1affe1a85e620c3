// What the dialogs make of the platform's answers and failures, without a server: the texts a
// cashier reads and the expected balance a closing is compared with.
import { describe, expect, it } from "vitest";
import { AdminApiError } from "../../admin/client";
import { HostError } from "../../bridge/errors";
import { CLOSE_FAILED_MESSAGE, UNREACHABLE_MESSAGE } from "./cash";
import { checkExpected, closingAllowed, comparedExpected, denominationsFor, firstField, submitClosing, type DenominationList } from "./dialogs";
import type { AdminRequest } from "./requests";

const failing = (error: unknown): AdminRequest => async () => Promise.reject(error);
const answering = (body: unknown): AdminRequest => async () => body;

// fetch rejects with the engine's own English text when the platform cannot be reached.
const FAILURES: [string, string, unknown][] = [
  ["WebKit's network failure", UNREACHABLE_MESSAGE, new TypeError("Load failed")],
  ["another engine's network failure", UNREACHABLE_MESSAGE, new TypeError("Failed to fetch")],
  ["the platform's refusal", "Session verrouillée.", new AdminApiError("Session verrouillée.", 422, { message: "Session verrouillée." })],
  ["the host's token failure", "Service de connexion indisponible.", new HostError("unavailable", "Service de connexion indisponible.")],
];

describe("a failed request as the cashier reads it", () => {
  it.each(FAILURES)("%s: the closing says %j", async (_case, text, error) => {
    const emptyCount = { expected: null, denominations: [], counts: {}, amount: "0", reason: "", notes: "" };
    expect(await submitClosing("crs_1", emptyCount, failing(error))).toEqual({ ok: false, message: text });
  });

  it("a refusal without text falls back on the step's own message", async () => {
    const silent = new HostError("failed", "");
    const emptyCount = { expected: null, denominations: [], counts: {}, amount: "0", reason: "", notes: "" };
    expect(await submitClosing("crs_1", emptyCount, failing(silent))).toEqual({ ok: false, message: CLOSE_FAILED_MESSAGE });
  });
});

describe("the denominations", () => {
  it.each([
    ["a list", answering({ data: [{ id: "a", value: 500 }] }), { list: [{ id: "a", value: 500 }], failure: null }],
    ["really none configured", answering({ data: [] }), { list: [], failure: null }],
    ["unreachable: none, and why", failing(new TypeError("Load failed")), { list: [], failure: UNREACHABLE_MESSAGE }],
    [
      "a refusal without a full stop reads as a sentence",
      failing(new AdminApiError("Requête échouée (500)", 500, null)),
      { list: [], failure: "Requête échouée (500)." },
    ],
  ])("%s", async (_case, request, expected) => {
    expect(await denominationsFor("xaf", request)).toEqual(expected);
  });

  it("no currency code asks nothing", async () => {
    expect(await denominationsFor(null, failing(new Error("asked")))).toEqual({ list: [], failure: null });
  });
});

describe("the expected balance asked again when the closing opens", () => {
  const open = (id: string, balance_expected: number | null) => ({ id, balance_expected });

  it.each([
    ["the session, with the platform's current figure", answering({ data: [open("crs_1", 22500)] }), { state: "fresh", expected: 22500 }, 22500, true],
    [
      "the session behind another drawer opened since",
      answering({ data: [open("crs_2", 0), open("crs_1", 22500)] }),
      { state: "fresh", expected: 22500 },
      22500,
      true,
    ],
    ["the session without an expected balance", answering({ data: [open("crs_1", null)] }), { state: "fresh", expected: null }, null, true],
    ["closed elsewhere meanwhile", answering({ data: [open("crs_2", 0)] }), { state: "gone" }, null, false],
    ["no open session at all", answering({}), { state: "gone" }, null, false],
    [
      "unreachable: nothing to compare with, the closing still possible",
      failing(new TypeError("Load failed")),
      { state: "failed", failure: UNREACHABLE_MESSAGE },
      null,
      true,
    ],
  ])("%s", async (_case, request, check, compared, allowed) => {
    const answer = await checkExpected("crs_1", request);
    expect(answer).toEqual(check);
    expect(comparedExpected(answer)).toBe(compared);
    expect(closingAllowed(answer)).toBe(allowed);
  });

  it("nothing is compared or sent while the answer is awaited", () => {
    expect(comparedExpected({ state: "checking" })).toBeNull();
    expect(closingAllowed({ state: "checking" })).toBe(false);
  });
});

describe("where counting starts", () => {
  const pieces: DenominationList = { list: [{ id: "a", value: 500 }, { id: "b", value: 1000 }], failure: null };
  const none: DenominationList = { list: [], failure: null };
  const failed: DenominationList = { list: [], failure: UNREACHABLE_MESSAGE };
  it.each<[string, "open" | "close", DenominationList | null, boolean, ReturnType<typeof firstField>]>([
    ["the denominations still asked: nowhere yet", "open", null, true, null],
    ["the closing, still asked", "close", null, false, null],
    ["the opening with denominations: the first count", "open", pieces, true, "pos-cash-count"],
    ["the closing with denominations: the first count", "close", pieces, false, "pos-cash-count"],
    ["the closing without any: the amount field", "close", none, false, "pos-cash-amount"],
    ["the closing when they could not be had: the amount field", "close", failed, false, "pos-cash-amount"],
    ["the opening without any: the chosen account", "open", none, true, "pos-cash-account"],
    ["the opening without denominations nor account: the dialog's own choice", "open", failed, false, null],
  ])("%s", (_case, dialog, denominations, accountChosen, field) => {
    expect(firstField(dialog, denominations, accountChosen)).toBe(field);
  });
});
