// Which image a product or variant snapshot yields; the columns it lands in are covered by the
// products tests against the database.
import { describe, expect, it } from "vitest";
import { mediaColumns } from "./media";

describe("media of a snapshot", () => {
  it.each<[string, Record<string, unknown>, [string | null, string | null, string | null]]>([
    // [image URL, fallback URL, version]
    ["only a full-size url: both are that url", { medias: [{ url: "https://m/full.jpg" }] }, ["https://m/full.jpg", "https://m/full.jpg", null]],
    ["thumb and url: the thumb, falling back to the url", { medias: [{ thumb: "https://m/t.webp", url: "https://m/full.jpg", id: 9 }] }, ["https://m/t.webp", "https://m/full.jpg", "9"]],
    ["thumb equal to the url: no fallback", { medias: [{ thumb: "https://m/a.jpg", url: " https://m/a.jpg " }] }, ["https://m/a.jpg", null, null]],
    ["blank thumb skipped for the next thumbnail field", { medias: [{ thumb: "  ", webp: "https://m/w.webp" }] }, ["https://m/w.webp", null, null]],
    ["non-text url skipped for link", { medias: [{ url: 5, link: "https://m/l.jpg" }] }, ["https://m/l.jpg", "https://m/l.jpg", null]],
    ["text media: trimmed, no fallback", { preview_image: "  https://m/p.jpg " }, ["https://m/p.jpg", null, null]],
    ["blank text media", { image: "   " }, [null, null, null]],
    ["medias wins over preview_image", { medias: ["https://m/first.jpg", "https://m/second.jpg"], preview_image: "https://m/p.jpg" }, ["https://m/first.jpg", null, null]],
    ["empty medias: preview_image", { medias: [], preview_image: "https://m/p.jpg", image: "https://m/i.jpg" }, ["https://m/p.jpg", null, null]],
    ["previewImage before media and image", { previewImage: { src: "https://m/s.jpg" }, media: "https://m/m.jpg" }, ["https://m/s.jpg", "https://m/s.jpg", null]],
    ["null preview_image: the next present field", { preview_image: null, media: "https://m/m.jpg" }, ["https://m/m.jpg", null, null]],
    ["image as last resort", { image: { original_url: "https://m/o.jpg" } }, ["https://m/o.jpg", "https://m/o.jpg", null]],
    ["a number is no media", { image: 12 }, [null, null, null]],
    ["a list in a single field is no media", { image: ["https://m/x.jpg"] }, [null, null, null]],
    ["object without any url", { medias: [{ alt: "x", id: "m1" }] }, [null, null, "m1"]],
    ["no media at all", { title: "x" }, [null, null, null]],
  ])("%s", (_case, snapshot, [image, fallback, version]) => {
    expect(mediaColumns(snapshot)).toEqual({ image_url: image, image_fallback_url: fallback, image_version: version });
  });

  it.each<[string, Record<string, unknown>, string | null]>([
    ["media updated_at first", { updated_at: 3, medias: [{ url: "u", updated_at: 1, updatedAt: 2, id: "m" }] }, "1"],
    ["media updatedAt next", { updated_at: 3, medias: [{ url: "u", updatedAt: 2, id: "m" }] }, "2"],
    ["media id next", { updated_at: 3, medias: [{ url: "u", id: "m" }] }, "m"],
    ["the record's updated_at", { updated_at: 1700000000000, updatedAt: 4, medias: [{ url: "u" }] }, "1700000000000"],
    ["the record's updatedAt", { updatedAt: "2024-01-01", image: "u" }, "2024-01-01"],
    ["the record's time also without media", { updated_at: 5 }, "5"],
  ])("version: %s", (_case, snapshot, version) => {
    expect(mediaColumns(snapshot).image_version).toBe(version);
  });
});
