// Active carts and drafts in pos_drafts, against a real migrated database through the host router.
import { beforeEach, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import { freshDatabase, rows } from "../../sync/handlers/test-support";
import { emptyCart } from "./cart";
import {
  activeCartId,
  deleteDraft,
  draftOpenedMessage,
  draftSummary,
  type DraftOpening,
  listDrafts,
  loadActiveCart,
  saveActiveCart,
  saveDraft,
} from "./drafts";
import { cartWith, line } from "./test-support";

let db: Database;

beforeEach(async () => {
  db = await freshDatabase("sqlite:pos-cart-drafts-test.db");
  await db.execute("DELETE FROM pos_drafts");
});

const insertRow = (id: string, companyId: string, shopId: string, json: string, savedAt: number) =>
  db.execute("INSERT INTO pos_drafts (id, company_id, shop_id, cart_json, saved_at) VALUES (?, ?, ?, ?, ?)", [
    id, companyId, shopId, json, savedAt,
  ]);

const customer = { id: "c1", name: "Marie Ngo", email: null, phone: "699" };

describe("active cart", () => {
  it("is kept per company and shop and restored whole", async () => {
    const a = cartWith([line({ id: "v1", quantity: 2 })], { shopId: "s1", customer, taxIds: ["t1"], note: "à emporter" });
    const b = cartWith([line({ id: "v2", title: "Ndolé" })], { shopId: "s2" });
    await saveActiveCart(db, "co1", a, 1000);
    await saveActiveCart(db, "co1", b, 1001);
    expect(activeCartId("co1", "s1")).toBe("active:co1:s1");
    expect(await loadActiveCart(db, "co1", "s1")).toEqual(a);
    expect(await loadActiveCart(db, "co1", "s2")).toEqual(b);
    expect(await loadActiveCart(db, "co2", "s1")).toBeNull();
    expect(await loadActiveCart(db, "co1", "s3")).toBeNull();
  });

  it("is overwritten in place", async () => {
    await saveActiveCart(db, "co1", cartWith([line()], { shopId: "s1" }), 1000);
    const emptied = emptyCart("s1");
    await saveActiveCart(db, "co1", emptied, 2000);
    expect(await rows(db, "SELECT id, company_id, shop_id, saved_at FROM pos_drafts")).toEqual([
      { id: "active:co1:s1", company_id: "co1", shop_id: "s1", saved_at: 2000 },
    ]);
    expect(await loadActiveCart(db, "co1", "s1")).toEqual(emptied);
  });

  it("is not saved without a shop", async () => {
    await saveActiveCart(db, "co1", cartWith([line()], { shopId: "" }), 1000);
    expect(await rows(db, "SELECT id FROM pos_drafts")).toEqual([]);
  });

  it.each<[string, string]>([
    ["text that does not parse", "{items:"],
    ["a list", "[]"],
    ["an object without items", '{"shopId":"s1"}'],
    ["items that are not a list", '{"shopId":"s1","items":{}}'],
    ["JSON null", "null"],
  ])("reads %s as no cart", async (_case, json) => {
    await insertRow(activeCartId("co1", "s1"), "co1", "s1", json, 1000);
    expect(await loadActiveCart(db, "co1", "s1")).toBeNull();
  });

  it("fills what an older stored cart lacks and drops lines that cannot be priced", async () => {
    const good = line({ id: "v1" });
    await insertRow(
      activeCartId("co1", "s1"),
      "co1",
      "s1",
      JSON.stringify({ items: [good, { id: "broken", quantity: 1 }, "x"], discountIds: ["d1", 5] }),
      1000,
    );
    expect(await loadActiveCart(db, "co1", "s1")).toEqual({
      shopId: "s1", customer: null, items: [good], discountIds: ["d1"], taxIds: [], note: "",
    });
  });
});

describe("drafts", () => {
  it("lists the company's drafts of every shop, newest first, without active carts or unreadable rows", async () => {
    await saveActiveCart(db, "co1", cartWith([line()], { shopId: "s1" }), 9000);
    const older = await saveDraft(db, "co1", cartWith([line({ title: "Ndolé" })], { shopId: "s1" }), 1000);
    const newer = await saveDraft(db, "co1", cartWith([line({ title: "Eru" }), line({ id: "v2", title: "Koki" })], { shopId: "s2" }), 3000);
    await saveDraft(db, "co2", cartWith([line()], { shopId: "s1" }), 5000);
    await insertRow("bad", "co1", "s1", "{not json", 4000);
    await insertRow("not-a-cart", "co1", "s1", '"text"', 4500);

    const drafts = await listDrafts(db, "co1");
    expect(drafts).toEqual([newer, older]);
    expect(drafts.map(draftSummary)).toEqual(["Eru, Koki", "Ndolé"]);
  });

  it("get a time-ordered UUID and are deleted by id", async () => {
    const first = await saveDraft(db, "co1", cartWith([line()], { shopId: "s1" }), 1000);
    const second = await saveDraft(db, "co1", cartWith([line()], { shopId: "s1" }), 1000);
    expect(first.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(first.id < second.id).toBe(true);
    // Same second: the id keeps the order they were parked in.
    expect((await listDrafts(db, "co1")).map((d) => d.id)).toEqual([second.id, first.id]);

    await deleteDraft(db, first.id);
    expect((await listDrafts(db, "co1")).map((d) => d.id)).toEqual([second.id]);
  });

  it("needs a shop", async () => {
    await expect(saveDraft(db, "co1", cartWith([line()], { shopId: "" }), 1000)).rejects.toThrow();
    expect(await rows(db, "SELECT id FROM pos_drafts")).toEqual([]);
  });

  it("keeps a company id with wildcard characters to its own rows", async () => {
    await saveActiveCart(db, "co_%", cartWith([line()], { shopId: "s1" }), 1000);
    await saveDraft(db, "co_%", cartWith([line()], { shopId: "s1" }), 1000, "draft-1");
    await saveDraft(db, "co1", cartWith([line()], { shopId: "s1" }), 1000, "draft-2");
    expect((await listDrafts(db, "co_%")).map((d) => d.id)).toEqual(["draft-1"]);
  });
});

describe("the message of an opened draft", () => {
  it.each<[string, DraftOpening, string]>([
    [
      "another shop's draft, the cart on screen parked",
      { movedTo: "Boutique Akwa", parkedFrom: "Boutique Bonapriso" },
      "Boutique Akwa : brouillon ouvert, le panier de Boutique Bonapriso a été mis en brouillon.",
    ],
    [
      "a parked shop's name starting with a vowel",
      { movedTo: "Bonapriso", parkedFrom: "Akwa" },
      "Bonapriso : brouillon ouvert, le panier d'Akwa a été mis en brouillon.",
    ],
    ["another shop's draft, nothing on screen", { movedTo: "Boutique Akwa", parkedFrom: null }, "Boutique Akwa : brouillon ouvert."],
    [
      "another shop's draft, the parked cart's shop unknown",
      { movedTo: "Boutique Akwa", parkedFrom: "" },
      "Boutique Akwa : brouillon ouvert, le panier précédent a été mis en brouillon.",
    ],
    [
      "the same shop's draft, the cart on screen parked: no shop to name twice",
      { movedTo: null, parkedFrom: "Boutique Akwa" },
      "Brouillon ouvert, le panier précédent a été mis en brouillon.",
    ],
    ["the same shop's draft, nothing on screen", { movedTo: null, parkedFrom: null }, "Brouillon ouvert."],
  ])("%s", (_case, opening, text) => {
    expect(draftOpenedMessage(opening)).toBe(text);
  });
});
