// Runs inside the application window that has just synced the large company (bundled by
// bench/run.mjs): times media passes with every image already cached, the work each later sync
// tick does when the catalogue has not changed.
import { runMediaPass } from "../../ui/src/media/mediaPass";

declare global {
  interface Window {
    __vorenaMediaPasses(runs: number): Promise<{ ms: number[] }>;
  }
}

window.__vorenaMediaPasses = async (runs) => {
  const ms: number[] = [];
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    await runMediaPass({ notifyUpdated: () => {} });
    ms.push(Math.round(performance.now() - started));
  }
  return { ms };
};
