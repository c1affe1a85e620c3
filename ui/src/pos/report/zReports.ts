// The closings of the day (Z): one per device and day, numbered per device, stored with the figures
// as printed. The table refuses any change to a stored closing; a second closing of a day is refused
// by its UNIQUE day, so the refusal holds across restarts and windows.
import type { Database } from "../../bridge";
import { formatDate } from "../../lib/format";
import { dayRange, type DayFigures, type DayReport } from "./dayReport";

type Row = Record<string, unknown>;

export const alreadyClosedText = (z: Pick<DayReport, "day" | "number">): string => {
  const range = dayRange(z.day);
  const day = range ? formatDate(range.from) : z.day;
  return `La journée du ${day} est déjà clôturée (Z n° ${z.number ?? "?"}). Un Z ne peut pas être refait.`;
};

/** A closing is stored (`closed`), or the day already had one (`already_closed`, with that one). */
export type CloseOutcome = { code: "closed"; report: DayReport } | { code: "already_closed"; report: DayReport; message: string };

// The number is taken in the insert itself: two closings cannot get the same one.
const INSERT_Z =
  "INSERT INTO pos_z_reports (company_id, device_code, number, day, closed_at, report) " +
  "SELECT ?, ?, COALESCE(MAX(number), 0) + 1, ?, ?, ? FROM pos_z_reports WHERE company_id = ? AND device_code = ? " +
  "ON CONFLICT DO NOTHING";

const SELECT_Z =
  "SELECT number, report FROM pos_z_reports WHERE company_id = ? AND device_code = ? AND day = ?";

function zOf(row: Row): DayReport {
  const figures = JSON.parse(String(row.report)) as DayFigures;
  return { ...figures, kind: "Z", number: Number(row.number) };
}

/** The day's closing on this device, as it was printed; null while the day is open. */
export async function findZReport(db: Database, companyId: string, deviceCode: string, day: string): Promise<DayReport | null> {
  const rows = await db.select<Row[]>(SELECT_Z, [companyId, deviceCode, day]);
  return rows[0] ? zOf(rows[0]) : null;
}

/** Closes the figures' day on their device with these very figures. */
export async function closeDay(db: Database, companyId: string, figures: DayFigures): Promise<CloseOutcome> {
  const { deviceCode, day } = figures;
  const { rowsAffected } = await db.execute(INSERT_Z, [
    companyId, deviceCode, day, figures.readAt, JSON.stringify(figures), companyId, deviceCode,
  ]);
  const stored = await findZReport(db, companyId, deviceCode, day);
  if (stored === null) throw new Error("day report: closing not found after its insert");
  if (rowsAffected === 0) return { code: "already_closed", report: stored, message: alreadyClosedText(stored) };
  return { code: "closed", report: stored };
}
