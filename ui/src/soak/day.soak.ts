// A day at the till under faults, as `make soak` (the full day) and `make test` (a short one) run it.
//   SOAK_SALES (150), SOAK_KILLS (3), SOAK_SEED (random), SOAK_REPORT (a JSON file to write)
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { expect, it } from "vitest";
import { runSoak } from "./conductor";
import { reportText } from "./report";

const sales = Number(process.env.SOAK_SALES ?? 150);
const kills = Number(process.env.SOAK_KILLS ?? 3);
const seed = Number(process.env.SOAK_SEED ?? Math.floor(Math.random() * 2 ** 31));
// Guards against a day that never ends, not measurements.
const guardMs = Math.max(6 * 60_000, sales * 1_500);

it(`a day of ${sales} sales on 3 tills with ${kills} kills and every fault: each sale on the platform exactly once`, async () => {
  console.log(`soak seed ${seed} (SOAK_SEED=${seed} replays this day)`);
  const report = await runSoak({ sales, tills: 3, kills, seed, guardMs });
  console.log(reportText(report));
  if (process.env.SOAK_REPORT) {
    mkdirSync(dirname(process.env.SOAK_REPORT), { recursive: true });
    writeFileSync(process.env.SOAK_REPORT, JSON.stringify(report, null, 2) + "\n");
  }
  expect(report.checks.filter((c) => !c.ok)).toEqual([]);
  expect(report.salesStored).toBe(sales);
  expect(Object.values(report.kills).reduce((a, b) => a + (b ?? 0), 0)).toBeGreaterThanOrEqual(kills);
  expect(Object.keys(report.faults).sort()).toEqual(
    ["diskFull", "locked", "lost", "network", "partial", "slow", "status500", "status503"],
  );
}, guardMs + 120_000);
