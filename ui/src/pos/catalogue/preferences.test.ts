import { describe, expect, it } from "vitest";
import { memoryStorage } from "../../test/memoryStorage";
import { readProductsOnly, readViewMode, writeProductsOnly, writeViewMode } from "./preferences";

const broken = {
  getItem: (): string | null => {
    throw new Error("denied");
  },
  setItem: (): void => {
    throw new Error("quota");
  },
};

describe("view mode", () => {
  it.each<[Record<string, string>, "compact" | "large"]>([
    [{}, "compact"],
    [{ "pos-view-mode": "large" }, "large"],
    [{ "pos-view-mode": "huge" }, "compact"],
  ])("reads %j as %s", (stored, expected) => {
    expect(readViewMode(memoryStorage(stored))).toBe(expected);
  });

  it("writes the mode under its key", () => {
    const store = memoryStorage();
    writeViewMode("large", store);
    expect(store.data.get("pos-view-mode")).toBe("large");
    expect(readViewMode(store)).toBe("large");
  });
});

describe("products only", () => {
  it.each<[Record<string, string>, boolean]>([
    [{}, true],
    [{ "pos-products-only": "false" }, false],
    [{ "pos-products-only": "true" }, true],
    [{ "pos-products-only": "0" }, true],
  ])("reads %j as %s", (stored, expected) => {
    expect(readProductsOnly(memoryStorage(stored))).toBe(expected);
  });

  it.each([true, false])("round-trips %s", (value) => {
    const store = memoryStorage();
    writeProductsOnly(value, store);
    expect(readProductsOnly(store)).toBe(value);
  });
});

describe("unusable storage", () => {
  it("reads the defaults and drops writes when storage throws or is absent", () => {
    expect(readViewMode(broken)).toBe("compact");
    expect(readProductsOnly(broken)).toBe(true);
    expect(() => writeViewMode("large", broken)).not.toThrow();
    expect(() => writeProductsOnly(false, broken)).not.toThrow();
    expect(readViewMode(undefined)).toBe("compact");
    expect(readProductsOnly(undefined)).toBe(true);
    expect(() => writeProductsOnly(false, undefined)).not.toThrow();
  });
});
