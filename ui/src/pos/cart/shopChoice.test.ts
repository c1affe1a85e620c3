import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryStorage } from "../../test/memoryStorage";
import { cartShopMissing, pickShop, readStoredShopId, searchShops, shopAfterSync, storeShopId } from "./shopChoice";
import { cartWith, line } from "./test-support";
import type { PosShop } from "./types";

const shop = (id: string, name: string, currencyCode = "XAF"): PosShop => ({
  id, companyId: "co1", name, currencyCode, currencyName: currencyCode,
});
const shops = [shop("a", "Akwa"), shop("b", "Bonapriso", "EUR"), shop("c", "Bastos")];

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("stored shop", () => {
  it("is kept per company under selectedShopId_", () => {
    const storage = memoryStorage();
    vi.stubGlobal("localStorage", storage);
    storeShopId("co1", "b");
    expect(storage.getItem("selectedShopId_co1")).toBe("b");
    expect(readStoredShopId("co1")).toBe("b");
    expect(readStoredShopId("co2")).toBeNull();
  });

  it("is simply forgotten when storage throws or is missing", () => {
    const broken = { ...memoryStorage(), getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("quota"); } };
    vi.stubGlobal("localStorage", broken);
    expect(() => storeShopId("co1", "b")).not.toThrow();
    expect(readStoredShopId("co1")).toBeNull();
    vi.stubGlobal("localStorage", undefined);
    expect(readStoredShopId("co1")).toBeNull();
  });
});

describe("pickShop", () => {
  it.each<[string | null, string | null]>([
    ["b", "b"],
    ["gone", "a"],
    [null, "a"],
  ])("stored %j → %j", (stored, picked) => {
    expect(pickShop(shops, stored)?.id ?? null).toBe(picked);
  });

  it("none without shops", () => {
    expect(pickShop([], "a")).toBeNull();
  });
});

describe("searchShops", () => {
  it.each<[string, string[]]>([
    ["", ["a", "b", "c"]],
    ["ba", ["c"]],
    ["BONA", ["b"]],
    ["eur", ["b"]],
    ["xaf", ["a", "c"]],
    ["nowhere", []],
  ])("%j", (query, ids) => {
    expect(searchShops(shops, query).map((s) => s.id)).toEqual(ids);
  });
});

describe("after a sync", () => {
  it.each<[string, string, boolean, string | null, boolean, string | null]>([
    ["shop still there", "a", false, "b", false, null],
    ["shop gone, cart empty: the stored shop", "x", false, "b", true, "b"],
    ["shop gone, cart empty, stored gone: the first", "x", false, "y", true, "a"],
    ["shop gone but lines in the cart: stays", "x", true, "b", true, null],
  ])("%s", (_case, shopId, withLines, stored, missing, next) => {
    const cart = cartWith(withLines ? [line()] : [], { shopId });
    expect(cartShopMissing(shops, cart)).toBe(missing);
    expect(shopAfterSync(shops, cart, stored)?.id ?? null).toBe(next);
  });
});
