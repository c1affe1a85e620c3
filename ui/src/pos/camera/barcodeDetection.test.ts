// The detector choice and the WebAssembly path, with ZXing's real binary read from the UI's
// dependencies through a fetch that serves only the UI's own address for it.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import zxingReaderWasmUrl from "zxing-wasm/reader/zxing_reader.wasm?url";

const WASM_BYTES = readFileSync(createRequire(import.meta.url).resolve("zxing-wasm/reader/zxing_reader.wasm"));

// Left-hand odd-parity patterns; the right-hand ones are their complements, the even-parity
// ones those complements reversed.
const L_CODES = ["0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111", "0111011", "0110111", "0001011"];
const PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"];
const complement = (bits: string) => [...bits].map((b) => (b === "1" ? "0" : "1")).join("");

/** The 95 modules of an EAN-13 symbol for 13 digits, check digit included as given. */
function ean13Modules(code: string): string {
  const d = [...code].map(Number);
  const first = d[0]!;
  let bits = "101";
  for (let i = 1; i <= 6; i++) {
    const l = L_CODES[d[i]!]!;
    bits += PARITY[first]![i - 1] === "L" ? l : [...complement(l)].reverse().join("");
  }
  bits += "01010";
  for (let i = 7; i <= 12; i++) bits += complement(L_CODES[d[i]!]!);
  return bits + "101";
}

// Node has neither ImageData nor DOMRectReadOnly; the detector recognises the former by its tag.
class FakeImageData {
  readonly [Symbol.toStringTag] = "ImageData";
  constructor(
    readonly data: Uint8ClampedArray,
    readonly width: number,
    readonly height: number,
  ) {}
}

function barcodeImage(code: string, moduleWidth = 3, height = 60): ImageData {
  const modules = "0".repeat(12) + ean13Modules(code) + "0".repeat(12);
  const width = modules.length * moduleWidth;
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      if (modules[Math.floor(x / moduleWidth)] === "1") data.fill(0, (y * width + x) * 4, (y * width + x) * 4 + 3);
  return new FakeImageData(data, width, height) as unknown as ImageData;
}

let fetched: string[];
let wasmAvailable: boolean;

beforeEach(() => {
  // Fresh module state: the ZXing loader caches its instance per module.
  vi.resetModules();
  fetched = [];
  wasmAvailable = true;
  vi.stubGlobal("ImageData", FakeImageData);
  vi.stubGlobal(
    "DOMRectReadOnly",
    class {
      constructor(
        readonly x: number,
        readonly y: number,
        readonly width: number,
        readonly height: number,
      ) {}
    },
  );
  vi.stubGlobal("fetch", async (input: RequestInfo | URL) => {
    const url = String(input);
    fetched.push(url);
    if (url !== zxingReaderWasmUrl || !wasmAvailable) return new Response("Introuvable", { status: 404 });
    return new Response(WASM_BYTES, { headers: { "Content-Type": "application/wasm" } });
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const load = () => import("./barcodeDetection");

class NativeDetector {
  static supported: string[] = [];
  static created: { formats?: string[] }[] = [];
  static getSupportedFormats = async () => NativeDetector.supported;
  constructor(readonly options: { formats?: string[] }) {
    NativeDetector.created.push(options);
  }
  async detect() {
    return [{ rawValue: "native" }];
  }
}

describe("createBarcodeDetector", () => {
  it("names the six camera formats as the Barcode Detection API does", async () => {
    const { CAMERA_BARCODE_FORMATS } = await load();
    expect(CAMERA_BARCODE_FORMATS).toEqual(["ean_13", "ean_8", "code_128", "code_39", "upc_a", "upc_e"]);
  });

  it.each([
    ["every camera format and more", ["qr_code", "upc_e", "upc_a", "code_39", "code_128", "ean_8", "ean_13"],
      ["ean_13", "ean_8", "code_128", "code_39", "upc_a", "upc_e"]],
    ["only some of them", ["qr_code", "code_128", "ean_13"], ["ean_13", "code_128"]],
  ])("uses the webview's own detector when it reads %s, asking for those formats only", async (_case, supported, formats) => {
    NativeDetector.supported = supported;
    NativeDetector.created = [];
    vi.stubGlobal("BarcodeDetector", NativeDetector);
    const { createBarcodeDetector } = await load();
    const detector = await createBarcodeDetector();
    expect(NativeDetector.created).toEqual([{ formats }]);
    await expect(detector!.detect(barcodeImage("4006381333931"))).resolves.toEqual([{ rawValue: "native" }]);
    expect(fetched).toEqual([]);
  });

  it.each([
    ["there is no native detector", undefined],
    ["the native detector reads QR codes only", ["qr_code"]],
  ])("decodes with ZXing fetched from the UI's own files when %s", async (_case, supported) => {
    if (supported) {
      NativeDetector.supported = supported;
      vi.stubGlobal("BarcodeDetector", NativeDetector);
    }
    const { createBarcodeDetector } = await load();
    const detector = await createBarcodeDetector();
    expect(detector).not.toBeNull();
    const found = await detector!.detect(barcodeImage("4006381333931"));
    expect(found.map((b) => b.rawValue)).toEqual(["4006381333931"]);
    expect(fetched).toEqual([zxingReaderWasmUrl]);
    expect(zxingReaderWasmUrl).not.toMatch(/^https?:/);
  });

  it("finds nothing in a symbol whose check digit is wrong", async () => {
    const { createBarcodeDetector } = await load();
    const detector = await createBarcodeDetector();
    await expect(detector!.detect(barcodeImage("4006381333932"))).resolves.toEqual([]);
  });

  it("is null without WebAssembly", async () => {
    vi.stubGlobal("WebAssembly", undefined);
    const { createBarcodeDetector } = await load();
    await expect(createBarcodeDetector()).resolves.toBeNull();
    expect(fetched).toEqual([]);
  });

  it("is null when the binary cannot be loaded, and a later attempt loads it again", async () => {
    wasmAvailable = false;
    const { createBarcodeDetector } = await load();
    await expect(createBarcodeDetector()).resolves.toBeNull();
    wasmAvailable = true;
    const detector = await createBarcodeDetector();
    expect(detector).not.toBeNull();
    const found = await detector!.detect(barcodeImage("4006381333931"));
    expect(found.map((b) => b.rawValue)).toEqual(["4006381333931"]);
  });
});
