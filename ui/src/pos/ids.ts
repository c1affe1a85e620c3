// Identifiers made on the device at checkout: the till's four-character code, the sale's
// ULIDs and UUID v7 for lines and queued operations.
import { v7 as uuidv7 } from "uuid";
import { readStored, writeStored, type ReadStore, type WriteStore } from "../lib/storage";

export const DEVICE_CODE_KEY = "posDeviceCode";
export const DEVICE_CODE_SYMBOLS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
export const DEVICE_CODE_TOOLTIP = "Code de cet appareil (présent dans les références de vente)";
const CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
const STORED_CODE = /^[A-Z2-9]{4}$/;

export type RandomBytes = (count: number) => Uint8Array;

export const secureRandomBytes: RandomBytes = (count) => crypto.getRandomValues(new Uint8Array(count));

/** Four symbols, each a random byte modulo 31. */
export function newDeviceCode(random: RandomBytes = secureRandomBytes): string {
  return Array.from(random(4), (byte) => DEVICE_CODE_SYMBOLS[byte % DEVICE_CODE_SYMBOLS.length]).join("");
}

/** The stored code, or a new one stored in place of a missing or malformed value. */
export function posDeviceCode(
  storage: (ReadStore & WriteStore) | undefined = undefined,
  random: RandomBytes = secureRandomBytes,
): string {
  const stored = storage ? readStored(DEVICE_CODE_KEY, storage) : readStored(DEVICE_CODE_KEY);
  if (stored !== null && STORED_CODE.test(stored)) return stored;
  const code = newDeviceCode(random);
  if (storage) writeStored(DEVICE_CODE_KEY, code, storage);
  else writeStored(DEVICE_CODE_KEY, code);
  return code;
}

/** 26 Crockford symbols: 10 of the time in ms, most significant first, then 16 random ones. */
export function ulid(timeMs: number, random: RandomBytes = secureRandomBytes): string {
  let time = "";
  let rest = Math.max(0, Math.floor(timeMs));
  for (let i = 0; i < 10; i++) {
    time = CROCKFORD[rest % 32] + time;
    rest = Math.floor(rest / 32);
  }
  return time + Array.from(random(16), (byte) => CROCKFORD[byte & 31]).join("");
}

export const newUuidV7 = (): string => uuidv7();

/** The reference printed on receipts and sent to the platform. */
export const orderReference = (deviceCode: string, counter: number): string => `#POS_${deviceCode}_${counter}`;
