// The day's closing (Z) on a real host stopped and started again on the same folders, as the
// application is from one day to the next.
import { afterEach, describe, expect, it } from "vitest";
import { openDatabaseForBoot, setTransport, type Database } from "../../bridge";
import { bridgeHome, type BridgeHome, type BridgeServer } from "../../test/bridgeHome";
import { readDayFigures } from "./dayReport";
import { storeSale } from "./test-support";
import { alreadyClosedText, closeDay, findZReport } from "./zReports";

const at = (hour: number, day = 16) => new Date(2026, 11, day, hour, 0).getTime();
const homes: BridgeHome[] = [];

afterEach(async () => {
  setTransport(null);
  await Promise.all(homes.splice(0).map((home) => home.dispose()));
});

async function startHost(home: BridgeHome): Promise<{ server: BridgeServer; db: Database }> {
  const server = await home.start();
  setTransport(server.transport);
  return { server, db: await openDatabaseForBoot() };
}

const read = (db: Database, day: string, deviceCode = "K7QM") =>
  readDayFigures(db, { companyId: "co1", deviceCode, day, currency: "FCFA", now: at(21, Number(day.slice(8))) });

describe("closing the day", () => {
  it("numbers closings per device, refuses a second one for a day across a restart, and keeps the figures as printed", async () => {
    const home = bridgeHome();
    homes.push(home);
    const first = await startHost(home);
    let db = first.db;
    await storeSale(db, { lines: [{ price: 2500, quantity: 2 }], time: at(10) });

    const closed = await closeDay(db, "co1", await read(db, "2026-12-16"));
    expect(closed).toMatchObject({ code: "closed", report: { kind: "Z", number: 1, day: "2026-12-16", salesCount: 1, net: 5000 } });
    // Another till's numbering is its own.
    expect(await closeDay(db, "co1", await read(db, "2026-12-16", "ZZ99"))).toMatchObject({ code: "closed", report: { number: 1 } });

    await first.server.kill();
    db = (await startHost(home)).db;

    // A sale rung up after the closing: the closing keeps what it printed, a second one is refused.
    await storeSale(db, { lines: [{ price: 1000, quantity: 1 }], time: at(19) });
    const refused = await closeDay(db, "co1", await read(db, "2026-12-16"));
    expect(refused).toEqual({ code: "already_closed", report: closed.report, message: alreadyClosedText(closed.report) });
    expect(refused.code === "already_closed" && refused.message).toBe(
      "La journée du 16/12/2026 est déjà clôturée (Z n° 1). Un Z ne peut pas être refait.",
    );
    expect(await findZReport(db, "co1", "K7QM", "2026-12-16")).toEqual(closed.report);

    // The next day's closing takes the next number.
    await storeSale(db, { lines: [{ price: 300, quantity: 1 }], time: at(9, 17) });
    expect(await closeDay(db, "co1", await read(db, "2026-12-17"))).toMatchObject({
      code: "closed",
      report: { number: 2, day: "2026-12-17", salesCount: 1, net: 300, firstReference: "#POS_K7QM_3" },
    });
    expect(await findZReport(db, "co1", "K7QM", "2026-12-18")).toBeNull();
  }, 90_000);

  it.each([
    ["changed", "UPDATE pos_z_reports SET report = '{}'"],
    ["renumbered", "UPDATE pos_z_reports SET number = 7"],
    ["deleted", "DELETE FROM pos_z_reports"],
  ])("refuses a stored closing being %s", async (_case, statement) => {
    const home = bridgeHome();
    homes.push(home);
    const { db } = await startHost(home);
    const closed = await closeDay(db, "co1", await read(db, "2026-12-16"));
    await expect(db.execute(statement)).rejects.toThrow();
    expect(await findZReport(db, "co1", "K7QM", "2026-12-16")).toEqual(closed.report);
  }, 90_000);
});
