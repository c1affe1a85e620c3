// Barcode detection for the camera scanner: the webview's own BarcodeDetector where it has one,
// else ZXing compiled to WebAssembly, whose binary ships with the UI files (no network).
import {
  BarcodeDetector as ZXingBarcodeDetector,
  prepareZXingModule,
  purgeZXingModule,
} from "barcode-detector/ponyfill";
import zxingReaderWasmUrl from "zxing-wasm/reader/zxing_reader.wasm?url";

/** The formats the camera looks for, in the names of the Barcode Detection API. */
export const CAMERA_BARCODE_FORMATS = ["ean_13", "ean_8", "code_128", "code_39", "upc_a", "upc_e"] as const;

export interface BarcodeDetection {
  detect(source: CanvasImageSource | ImageBitmapSource): Promise<{ rawValue: string }[]>;
}

// The standard interface, absent from TypeScript's DOM types.
interface NativeBarcodeDetectorClass {
  new (options?: { formats?: string[] }): BarcodeDetection;
  getSupportedFormats?(): Promise<string[]>;
}

function nativeDetectorClass(): NativeBarcodeDetectorClass | null {
  const candidate = (globalThis as { BarcodeDetector?: unknown }).BarcodeDetector;
  return typeof candidate === "function" ? (candidate as NativeBarcodeDetectorClass) : null;
}

async function nativeDetector(): Promise<BarcodeDetection | null> {
  const Native = nativeDetectorClass();
  if (!Native) return null;
  try {
    // A native detector that reads none of our formats (some only read QR codes) is no use.
    const supported = Native.getSupportedFormats ? await Native.getSupportedFormats() : [...CAMERA_BARCODE_FORMATS];
    const formats = CAMERA_BARCODE_FORMATS.filter((f) => supported.includes(f));
    if (formats.length === 0) return null;
    return new Native({ formats });
  } catch {
    return null;
  }
}

// Same function every time: the ZXing loader keeps its instance while the overrides compare equal.
const locateFile = (path: string, prefix: string): string =>
  path.endsWith(".wasm") ? zxingReaderWasmUrl : prefix + path;

async function wasmDetector(): Promise<BarcodeDetection | null> {
  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") return null;
  try {
    // Compile now rather than on the first frame, so a missing or blocked binary shows at once.
    await prepareZXingModule({ overrides: { locateFile }, fireImmediately: true });
  } catch {
    // A failed load stays cached otherwise, and a later attempt could never succeed.
    purgeZXingModule();
    return null;
  }
  const detector = new ZXingBarcodeDetector({ formats: [...CAMERA_BARCODE_FORMATS] });
  return { detect: (source) => detector.detect(source) };
}

/**
 * A detector for CAMERA_BARCODE_FORMATS: the webview's native one when present, else the
 * WebAssembly one; null when neither can run (then the camera cannot read codes).
 */
export async function createBarcodeDetector(): Promise<BarcodeDetection | null> {
  return (await nativeDetector()) ?? (await wasmDetector());
}
