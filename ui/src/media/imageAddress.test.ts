import { describe, expect, it } from "vitest";
import { cachedImageAddress } from "./imageAddress";

describe("cached image address", () => {
  it.each([
    ["a ready file", { status: "ready", local_path: "/data/vorena/media/products/ab.png" }, "asset://localhost/%2Fdata%2Fvorena%2Fmedia%2Fproducts%2Fab.png"],
    ["an error row, even with an older file", { status: "error", local_path: "/data/vorena/media/products/ab.png" }, null],
    ["a ready row without a file", { status: "ready", local_path: null }, null],
    ["no row", null, null],
    ["a pending row", { status: "pending", local_path: "/x.png" }, null],
  ])("%s", (_, entry, address) => {
    expect(cachedImageAddress(entry)).toBe(address);
  });
});
