// Which actions of the till the signed-in user may take, from the flat "resource.action" list.
export const VIEW_CASH_REGISTERS = "cash_registers.view";
export const OPEN_CASH_REGISTER = "cash_registers.open";
export const CLOSE_CASH_REGISTER = "cash_registers.close";
export const CREATE_CUSTOMERS = "customers.create";

function split(entry: string): [string, string] {
  const dot = entry.indexOf(".");
  return dot < 0 ? [entry, ""] : [entry.slice(0, dot), entry.slice(dot + 1)];
}

/** Null, or a list holding "*", permits everything; "resource.*" every action of a resource. */
export function permitted(permissions: readonly string[] | null, key: string): boolean {
  if (permissions === null || permissions.includes("*")) return true;
  const [resource, action] = split(key);
  return permissions.some((entry) => {
    const [r, a] = split(entry);
    return r === resource && (a === "*" || a === action);
  });
}
