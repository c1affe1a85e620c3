// The names kept for the companies that signed in here, read while another one is signed in.
import { describe, expect, it } from "vitest";
import { COMPANY_NAMES_KEY, companyName, rememberCompanyName } from "./companyNames";

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
}

describe("company names", () => {
  it("keeps each company's name, the last one given winning, and names an unknown one by its id", () => {
    const storage = memoryStorage();
    rememberCompanyName("co-a", " Boutique Awa ", storage);
    rememberCompanyName("co-b", "Centre", storage);
    rememberCompanyName("co-b", "Centre-ville", storage);
    rememberCompanyName("co-c", "  ", storage);
    expect(companyName("co-a", storage)).toBe("Boutique Awa");
    expect(companyName("co-b", storage)).toBe("Centre-ville");
    expect(companyName("co-c", storage)).toBe("co-c");
  });

  it.each([["{broken"], ["[1]"], [JSON.stringify({ "co-a": 7 })]])("reads %j as no name", (stored) => {
    const storage = memoryStorage({ [COMPANY_NAMES_KEY]: stored });
    expect(companyName("co-a", storage)).toBe("co-a");
    rememberCompanyName("co-a", "Awa", storage);
    expect(companyName("co-a", storage)).toBe("Awa");
  });

  it("a storage that refuses to write loses only the name", () => {
    const storage = { getItem: () => null, setItem: () => { throw new Error("quota"); } };
    expect(() => rememberCompanyName("co-a", "Awa", storage)).not.toThrow();
    expect(companyName("co-a", storage)).toBe("co-a");
  });
});
