import { describe, expect, it } from "vitest";
import { mediaBaseUrl, resolveMediaUrl } from "./mediaUrl";

describe("media addresses", () => {
  it.each([
    ["http://api.test", "http://api.test/"],
    ["http://api.test/", "http://api.test/"],
    ["http://api.test/v1//", "http://api.test/v1//"],
    ["https://api.test/v1", "https://api.test/v1/"],
  ])("base of %s is %s", (apiUrl, base) => {
    expect(mediaBaseUrl(apiUrl)).toBe(base);
  });

  it.each([
    ["/media/a.png", "https://api.test/v1/", "https://api.test/media/a.png"],
    ["/media/a.png", "https://api.test/v1", "https://api.test/media/a.png"],
    ["media/a.png", "https://api.test/v1", "https://api.test/v1/media/a.png"],
    ["media/a.png", "https://api.test/v1/", "https://api.test/v1/media/a.png"],
    ["https://cdn.test/x/../a b.png", "https://api.test/v1", "https://cdn.test/a%20b.png"],
    ["//cdn.test/a.png", "https://api.test", "https://cdn.test/a.png"],
    ["HTTPS://CDN.test/A.png", "https://api.test", "https://cdn.test/A.png"],
  ])("%s against %s is %s", (source, apiUrl, resolved) => {
    expect(resolveMediaUrl(source, apiUrl)).toBe(resolved);
  });

  it("throws on text that is no address", () => {
    expect(() => resolveMediaUrl("http://[::1", "https://api.test")).toThrow();
    expect(() => resolveMediaUrl("a.png", "not a url")).toThrow();
  });
});
