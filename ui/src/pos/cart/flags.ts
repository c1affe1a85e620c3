// Company settings and user permissions that change how the till behaves. The documents are
// mirrored verbatim from the platform, so anything malformed reads as absent.
import type { Database } from "../../bridge";
import type { CompanyFlags, CompanyFlagSources } from "./types";

type Row = Record<string, unknown>;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parse(json: unknown): unknown {
  if (typeof json !== "string") return undefined;
  try {
    return JSON.parse(json);
  } catch {
    return undefined;
  }
}

/** A JSON object document; a list (an empty map as the server may send it) or bad JSON is null. */
export function parseObjectDocument(json: unknown): Record<string, unknown> | null {
  const parsed = parse(json);
  return isRecord(parsed) ? parsed : null;
}

/** A JSON list of permissions, each as text (null entries dropped); anything else is null. */
export function parsePermissions(json: unknown): string[] | null {
  const parsed = parse(json);
  if (!Array.isArray(parsed)) return null;
  return parsed
    .filter((p) => p !== null && p !== undefined)
    .map((p) => (typeof p === "object" ? JSON.stringify(p) : String(p)));
}

export async function loadCompanyFlagSources(
  db: Database,
  companyId: string,
  userId: string,
): Promise<CompanyFlagSources> {
  const [companies, users] = await Promise.all([
    db.select<Row[]>("SELECT variables, settings FROM companies WHERE id = ?", [companyId]),
    db.select<Row[]>("SELECT permissions FROM users WHERE id = ?", [userId]),
  ]);
  return {
    variables: parseObjectDocument(companies[0]?.variables),
    settings: parseObjectDocument(companies[0]?.settings),
    permissions: parsePermissions(users[0]?.permissions),
  };
}

/**
 * Cash control is the settings key "cash_control.enabled"; the platform's own screens edit the
 * nested form, so that one counts when the flat key is absent.
 */
function cashControlEnabled(settings: Record<string, unknown> | null): boolean {
  if (settings === null) return false;
  if (Object.prototype.hasOwnProperty.call(settings, "cash_control.enabled")) {
    return Boolean(settings["cash_control.enabled"]);
  }
  const nested = settings.cash_control;
  return isRecord(nested) && Boolean(nested.enabled);
}

export function companyFlags(sources: CompanyFlagSources): CompanyFlags {
  const declared = sources.variables?.order;
  const order: Record<string, unknown> = isRecord(declared) ? declared : {};
  return {
    allowNegativeStock: Boolean(order.allow_negative_stocks),
    showQrCodeOnReceipt: order.show_qrcode_on_invoice !== false,
    autoAssignProfessional:
      Boolean(order.allow_automaticaly_assign_professional) && Boolean(order.allow_service_hours_overflow),
    cashControlEnabled: cashControlEnabled(sources.settings),
    permissions: sources.permissions,
  };
}
