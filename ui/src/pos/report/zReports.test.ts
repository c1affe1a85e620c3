// Day closings kept from before closings by period, on a real host stopped and started again on
// the same folders: still listed as printed, never changed.
import { afterEach, describe, expect, it } from "vitest";
import { openDatabaseForBoot, setTransport, type Database } from "../../bridge";
import { bridgeHome, type BridgeHome } from "../../test/bridgeHome";
import { readDayFigures } from "./dayReport";
import { storeSale } from "./test-support";
import { listDayClosings } from "./zReports";

const at = (hour: number, day = 16) => new Date(2026, 11, day, hour, 0).getTime();
const homes: BridgeHome[] = [];

afterEach(async () => {
  setTransport(null);
  await Promise.all(homes.splice(0).map((home) => home.dispose()));
});

async function startHost(home: BridgeHome) {
  const server = await home.start();
  setTransport(server.transport);
  return { server, db: await openDatabaseForBoot() };
}

/** A day's closing as the earlier version stored it. */
async function storeOldZ(db: Database, number: number, day: string) {
  const figures = await readDayFigures(db, { companyId: "co1", deviceCode: "K7QM", day, currency: "FCFA", now: at(21, Number(day.slice(8))) });
  await db.execute("INSERT INTO pos_z_reports (company_id, device_code, number, day, closed_at, report) VALUES (?, ?, ?, ?, ?, ?)", [
    "co1", "K7QM", number, day, figures.readAt, JSON.stringify(figures),
  ]);
  return figures;
}

describe("day closings from before", () => {
  it("are listed newest first, as printed, across a restart, and refuse any change", async () => {
    const home = bridgeHome();
    homes.push(home);
    const first = await startHost(home);
    await storeSale(first.db, { lines: [{ price: 2500, quantity: 2 }], time: at(10) });
    const sixteenth = await storeOldZ(first.db, 1, "2026-12-16");
    await storeSale(first.db, { lines: [{ price: 300, quantity: 1 }], time: at(9, 17) });
    const seventeenth = await storeOldZ(first.db, 2, "2026-12-17");
    await first.server.kill();

    const { db } = await startHost(home);
    // A sale after the closing changes nothing of it.
    await storeSale(db, { lines: [{ price: 1000, quantity: 1 }], time: at(19) });
    const listed = await listDayClosings(db, "co1", "K7QM");
    expect(listed).toEqual([
      { ...seventeenth, kind: "Z", number: 2 },
      { ...sixteenth, kind: "Z", number: 1 },
    ]);
    expect(listed[1]).toMatchObject({ salesCount: 1, net: 5000 });
    expect(await listDayClosings(db, "co1", "ZZ99")).toEqual([]);
    for (const statement of ["UPDATE pos_z_reports SET report = '{}'", "UPDATE pos_z_reports SET number = 7", "DELETE FROM pos_z_reports"]) {
      await expect(db.execute(statement)).rejects.toThrow();
    }
    expect(await listDayClosings(db, "co1", "K7QM")).toEqual(listed);
  }, 90_000);
});
