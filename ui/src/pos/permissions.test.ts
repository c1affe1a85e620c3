import { describe, expect, it } from "vitest";
import { CLOSE_CASH_REGISTER, CREATE_CUSTOMERS, OPEN_CASH_REGISTER, VIEW_CASH_REGISTERS, permitted } from "./permissions";

describe("permitted", () => {
  it.each([
    ["a null list permits everything", null, CREATE_CUSTOMERS, true],
    ["a lone star permits everything", ["*"], CLOSE_CASH_REGISTER, true],
    ["a resource star permits its actions", ["customers.*"], CREATE_CUSTOMERS, true],
    ["view only does not permit create", ["customers.view"], CREATE_CUSTOMERS, false],
    ["one key permits that key", [OPEN_CASH_REGISTER], OPEN_CASH_REGISTER, true],
    ["one key does not permit its neighbours", [OPEN_CASH_REGISTER], CLOSE_CASH_REGISTER, false],
    ["one key does not permit another resource", [OPEN_CASH_REGISTER], VIEW_CASH_REGISTERS, false],
    ["an empty list permits nothing", [], VIEW_CASH_REGISTERS, false],
    ["a resource name alone is not an action", ["customers"], CREATE_CUSTOMERS, false],
    ["the resource must match whole", ["customer.*"], CREATE_CUSTOMERS, false],
  ])("%s", (_, list, key, expected) => {
    expect(permitted(list as string[] | null, key)).toBe(expected);
  });
});
