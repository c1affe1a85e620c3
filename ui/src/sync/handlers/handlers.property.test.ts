import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import type { Database } from "../../bridge";
import type { ChangeRecord } from "../types";
import { entityHandlerRegistry } from "./registry";
import { freshDatabase } from "./test-support";

// Snapshots as the feed may send them: the fields the handlers read, each of any JSON type,
// mixed with arbitrary objects. Numbers include the non-finite ones a decoder could hand over.
const anyField = fc.oneof(
  fc.jsonValue(),
  fc.constantFrom(NaN, Infinity, -Infinity, -0, "NaN", "Infinity", "1e999", " 12 ", "", "  "),
  fc.double(),
);
const FIELDS = [
  "id", "company_id", "shop_id", "shop_ids", "collection_ids", "title", "name", "label", "price", "rate",
  "fixed_amount", "discount_value", "requirement_value", "start_date", "end_date", "created_at", "updated_at",
  "subtotal", "discount_total", "tax_total", "amount", "metadata", "variables", "settings", "permissions",
  "menus", "medias", "media", "image", "preview_image", "public_status", "is_active",
] as const;
const fieldRecord = fc.record(Object.fromEntries(FIELDS.map((f) => [f, anyField])), { requiredKeys: [] });
const variant = fc.oneof(
  fc.record(
    { id: anyField, product_id: anyField, price: anyField, stock_quantity: anyField, position: anyField, options: anyField, service: anyField },
    { requiredKeys: [] },
  ),
  fc.jsonValue(),
);
const orderLine = fc.oneof(
  fc.record({ id: anyField, product_id: anyField, variant_id: anyField, price: anyField, quantity: anyField }, { requiredKeys: [] }),
  fc.jsonValue(),
);
const snapshot = fc.oneof(
  fc.jsonValue(),
  fc.object(),
  fieldRecord,
  fc.tuple(fieldRecord, fc.array(variant, { maxLength: 4 }), fc.array(orderLine, { maxLength: 4 }))
    .map(([s, variants, products]) => ({ ...s, variants, products })),
);
const change = fc.record(
  {
    entity_id: fc.oneof(fc.string(), fc.jsonValue()),
    op_type: fc.oneof(fc.constantFrom("create", "update", "delete"), fc.jsonValue()),
    snapshot,
    changed_at: anyField,
  },
  { requiredKeys: ["op_type"] },
) as fc.Arbitrary<ChangeRecord>;
// Entries that are not change records at all (null, texts, lists) come mixed in.
const page = fc.array(fc.oneof({ arbitrary: change, weight: 4 }, { arbitrary: fc.jsonValue() as fc.Arbitrary<unknown> as fc.Arbitrary<ChangeRecord>, weight: 1 }), {
  maxLength: 8,
});

const context = { now: () => 1_765_800_000_000, newId: () => "new-id" };

/** What the bridge binds as the text or number the column expects: never NaN, ±Infinity or an object. */
function isBindable(value: unknown): boolean {
  return value === null || typeof value === "string" || (typeof value === "number" && Number.isFinite(value));
}

describe.each(entityHandlerRegistry.handlers.map((h) => [h.entity, h] as const))("%s handler on any page", (_, handler) => {
  it("turns every page into statements whose values are all bindable", () => {
    fc.assert(
      fc.property(page, (changes) => {
        const statements = handler.statements(changes, context);
        for (const { query, values } of statements) {
          expect(query.split("?").length - 1).toBe(values.length);
          const unbindable = values.filter((v) => !isBindable(v));
          expect(unbindable).toEqual([]);
        }
      }),
    );
  });
});

describe("any page against the real database", () => {
  let db: Database;
  beforeAll(async () => {
    db = await freshDatabase("sqlite:sync-handlers-property-test.db");
  });

  // The one failure the design allows is the database refusing a statement, which fails the
  // page whole (its cursor stays, the page is pulled again).
  it("a products or orders page is written or refused by the database, never fails before", async () => {
    await fc.assert(
      fc.asyncProperty(fc.constantFrom("products", "orders"), page, async (entity, changes) => {
        try {
          await entityHandlerRegistry.find(entity)!.applyChanges(db, changes);
        } catch (e) {
          expect(String(e)).toMatch(/^error returned from database/);
        }
      }),
    );
  });
});

describe("pages that once failed at every pull", () => {
  it("a delete whose id is an object that cannot convert to text soft-deletes its JSON id", () => {
    const changes = [{ entity_id: { toString: {} }, op_type: "delete", changed_at: 5 }] as unknown as ChangeRecord[];
    expect(entityHandlerRegistry.find("shops")!.statements(changes, context)).toEqual([
      { query: expect.stringContaining("UPDATE shops SET _deleted = 1"), values: [5, '{"toString":{}}'] },
    ]);
  });

  it("entries that are not objects are skipped and the rest of the page is written", () => {
    const changes = [null, "x", 3, [], { entity_id: "c1", op_type: "update", snapshot: { id: "c1", name: "Awa" } }];
    const statements = entityHandlerRegistry.find("customers")!.statements(changes as unknown as ChangeRecord[], context);
    expect(statements).toHaveLength(1);
    expect(statements[0]!.values.slice(0, 5)).toEqual(["c1", "", null, null, "Awa"]);
  });
});
