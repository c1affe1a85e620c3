// The closings of a day (Z) made before closings by period: one per device and day, kept as they
// were printed. None is made any more; they stay readable, and the table refuses any change.
import type { Database } from "../../bridge";
import type { DayFigures, DayReport } from "./dayReport";

type Row = Record<string, unknown>;

const SELECT_Z = "SELECT number, report FROM pos_z_reports WHERE company_id = ? AND device_code = ? ORDER BY number DESC";

/** The device's day closings from before, newest first, as they were printed. */
export async function listDayClosings(db: Database, companyId: string, deviceCode: string): Promise<DayReport[]> {
  const rows = await db.select<Row[]>(SELECT_Z, [companyId, deviceCode]);
  return rows.map((row) => ({ ...(JSON.parse(String(row.report)) as DayFigures), kind: "Z", number: Number(row.number) }));
}
