import { describe, expect, it } from "vitest";
import { memoryStorage } from "../test/memoryStorage";
import { DEVICE_CODE_KEY, newDeviceCode, orderReference, posDeviceCode, ulid } from "./ids";

const bytes = (...values: number[]) => () => Uint8Array.from(values);

describe("ulid", () => {
  it("writes the time in ten Crockford symbols, most significant first, then sixteen random ones", () => {
    const id = ulid(1469918176385, () => new Uint8Array(16).fill(31));
    expect(id).toBe("01ARYZ6S41" + "Z".repeat(16));
    expect(ulid(Date.now())).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
  });

  it("takes the low five bits of each random byte", () => {
    const random = () => Uint8Array.from([0, 31, 32, 33, 255, 224, 10, 42, 0, 0, 0, 0, 0, 0, 0, 1]);
    expect(ulid(0, random)).toBe("0000000000" + "0Z01Z0AA00000001");
  });

  it("orders by time: a later millisecond sorts after", () => {
    const zero = () => new Uint8Array(16);
    expect(ulid(1000, zero) < ulid(1001, zero)).toBe(true);
    expect(ulid(31, zero).slice(0, 10)).toBe("000000000Z");
    expect(ulid(32, zero).slice(0, 10)).toBe("0000000010");
  });
});

describe("posDeviceCode", () => {
  it("maps each random byte modulo 31 onto the symbols", () => {
    expect(newDeviceCode(bytes(0, 30, 31, 62 + 22))).toBe("A9AZ");
  });

  it("is made once and kept", () => {
    const storage = memoryStorage();
    const first = posDeviceCode(storage, bytes(1, 2, 3, 4));
    expect(first).toBe("BCDE");
    expect(storage.getItem(DEVICE_CODE_KEY)).toBe("BCDE");
    expect(posDeviceCode(storage, bytes(9, 9, 9, 9))).toBe("BCDE");
  });

  it.each(["ABC", "ABCDE", "abcd", "AB1D", "AB D", ""])("replaces the malformed stored value %j", (stored) => {
    const storage = memoryStorage();
    storage.setItem(DEVICE_CODE_KEY, stored);
    expect(posDeviceCode(storage, bytes(5, 6, 7, 8))).toBe("FGHJ");
    expect(storage.getItem(DEVICE_CODE_KEY)).toBe("FGHJ");
  });

  it("makes the reference from the code and the counter", () => {
    expect(orderReference("K7QM", 12)).toBe("#POS_K7QM_12");
  });
});
