// Runs inside the application window that has synced the large company (bundled by
// bench/run.mjs): times the point-of-sale catalogue reads alone, through the real bridge, so the
// screen's figures can be split between the database and the rendering.
import { Database, DATABASE_ADDRESS } from "../../ui/src/bridge";
import { findByBarcode, listCatalogue } from "../../ui/src/pos/catalogue/catalogue";

declare global {
  interface Window {
    __vorenaPosQueries(shopId: string, texts: string[], codes: string[], rounds: number): Promise<{ search: number[]; barcode: number[]; lines: number[] }>;
  }
}

window.__vorenaPosQueries = async (shopId, texts, codes, rounds) => {
  const db = Database.get(DATABASE_ADDRESS);
  const search: number[] = [];
  const lines: number[] = [];
  for (let r = 0; r < rounds; r++) {
    for (const text of texts) {
      const started = performance.now();
      const items = await listCatalogue(db, { search: text, shopId });
      search.push(performance.now() - started);
      lines.push(items.length);
    }
  }
  const barcode: number[] = [];
  for (const code of codes) {
    const started = performance.now();
    await findByBarcode(db, code, shopId);
    barcode.push(performance.now() - started);
  }
  return { search, barcode, lines };
};
