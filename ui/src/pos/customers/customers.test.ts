// The picker's local filtering, its texts and the mapping of the server's customers.
import { describe, expect, it } from "vitest";
import type { PosCustomer } from "../cart/types";
import { customerAddedMessage } from "./create";
import { canAddCustomer, customerLine, EMAIL_INVALID, filterCustomers, NAME_REQUIRED, newCustomerProblems, shouldSearchOnline } from "./customers";
import { foundCustomerOf, mergeFound } from "./online";

const customer = (id: string, name: string, email: string | null = null, phone: string | null = null): PosCustomer => ({
  id, name, email, phone,
});

const people = [
  customer("c1", "Marie Ngo", "marie@exemple.cm", "699 11 22 33"),
  customer("c2", "Jean Fotso", null, "677 00 00 01"),
  customer("c3", "Boulangerie Akwa", "CONTACT@AKWA.CM", null),
];

describe("filterCustomers", () => {
  it.each<[string, string, string[]]>([
    ["a blank text keeps everyone", "  ", ["c1", "c2", "c3"]],
    ["name, ignoring case and surrounding spaces", "  marie ", ["c1"]],
    ["e-mail, ignoring case", "akwa.cm", ["c3"]],
    ["phone, part of it", "00 00", ["c2"]],
    ["upper-case text against lower-case data", "NGO", ["c1"]],
    ["several fields of several customers", "a", ["c1", "c2", "c3"]],
    ["nothing", "zz", []],
  ])("%s", (_case, text, ids) => {
    expect(filterCustomers(people, text).map((c) => c.id)).toEqual(ids);
  });

  it("lists at most 100 customers, the first ones", () => {
    const many = Array.from({ length: 150 }, (_, i) => customer(`c${i}`, `Client ${i}`));
    const listed = filterCustomers(many, "client");
    expect(listed).toHaveLength(100);
    expect(listed[99]?.id).toBe("c99");
  });
});

describe("picker texts and rules", () => {
  it.each<[Pick<PosCustomer, "phone" | "email">, string]>([
    [{ phone: "699", email: "a@b.cm" }, "699 · a@b.cm"],
    [{ phone: "699", email: null }, "699"],
    [{ phone: null, email: "a@b.cm" }, "a@b.cm"],
    [{ phone: " ", email: null }, ""],
  ])("customerLine(%j) → %j", (c, line) => {
    expect(customerLine(c)).toBe(line);
  });

  it.each<[string, boolean, boolean]>([
    ["ab", true, true],
    [" ab ", true, true],
    ["a", true, false],
    [" a  ", true, false],
    ["", true, false],
    ["marie", false, false],
  ])("shouldSearchOnline(%j, online %s) → %s", (text, online, expected) => {
    expect(shouldSearchOnline(text, online)).toBe(expected);
  });

  it.each<[string, boolean]>([["Awa", true], ["  ", false], ["", false]])("canAddCustomer(%j) → %s", (name, can) => {
    expect(canAddCustomer(name)).toBe(can);
  });

  it.each<[string, string, ReturnType<typeof newCustomerProblems>]>([
    ["Awa", "", {}],
    ["Awa", " awa@x.cm ", {}],
    ["  ", "", { name: NAME_REQUIRED }],
    ["Awa", "awa@", { email: EMAIL_INVALID }],
    ["Awa", "awa x@y.cm", { email: EMAIL_INVALID }],
    ["Awa", "awa@localhost", { email: EMAIL_INVALID }],
    ["", "awa", { name: NAME_REQUIRED, email: EMAIL_INVALID }],
  ])("a new customer named %j with e-mail %j: %j", (name, email, problems) => {
    expect(newCustomerProblems({ name, email })).toEqual(problems);
  });

  it("announces the customer added offline", () => {
    expect(customerAddedMessage("Awa Diallo")).toBe("Awa Diallo ajouté hors ligne.");
  });
});

describe("customers found online", () => {
  const names = { firstName: null, lastName: null, companyName: null, type: null };

  it.each<[string, Record<string, unknown>, Partial<PosCustomer>]>([
    [
      "a company name wins",
      { id: 42, company_name: "Akwa SARL", first_name: "Jean", last_name: "Fotso", email: "j@akwa.cm", phone: "677", type: "company" },
      { id: "42", name: "Akwa SARL", email: "j@akwa.cm", phone: "677", firstName: "Jean", lastName: "Fotso", companyName: "Akwa SARL", type: "company" },
    ],
    [
      "first and last names joined",
      { id: "c1", first_name: "Jean", last_name: "Fotso" },
      { name: "Jean Fotso", firstName: "Jean", lastName: "Fotso" },
    ],
    ["the last name alone", { id: "c1", first_name: "", last_name: "Fotso" }, { name: "Fotso", lastName: "Fotso" }],
    ["the e-mail next", { id: "c1", company_name: "  ", email: "x@y.cm", phone: "6" }, { name: "x@y.cm", email: "x@y.cm", phone: "6" }],
    ["the phone next", { id: "c1", phone: "699" }, { name: "699", phone: "699" }],
    ["\"Client\" last", { id: "c1" }, { name: "Client" }],
  ])("%s", (_case, entry, expected) => {
    expect(foundCustomerOf(entry)).toEqual({ id: "c1", email: null, phone: null, ...names, ...expected });
  });

  it.each<[string, unknown]>([
    ["no id", { name: "Sans id" }],
    ["a blank id", { id: " " }],
    ["not an object", "c1"],
    ["null", null],
  ])("drops an entry with %s", (_case, entry) => {
    expect(foundCustomerOf(entry)).toBeNull();
  });

  it("adds only the customers the screen does not hold, at the end", () => {
    const screen = [customer("c1", "Marie"), customer("c2", "Jean")];
    const found = [customer("c2", "Jean (serveur)"), customer("c9", "Awa"), customer("c9", "Awa bis")];
    expect(mergeFound(screen, found).map((c) => [c.id, c.name])).toEqual([
      ["c1", "Marie"], ["c2", "Jean"], ["c9", "Awa"],
    ]);
    expect(mergeFound(screen, [customer("c1", "Marie")])).toBe(screen);
  });
});
