import { afterEach, describe, expect, it, vi } from "vitest";
import { assetUrl } from "./asset";

describe("assetUrl", () => {
  it.each([
    ["/home/ana/.local/share/com.vorena.desktop/vorena/media/a.png",
      "asset://localhost/%2Fhome%2Fana%2F.local%2Fshare%2Fcom.vorena.desktop%2Fvorena%2Fmedia%2Fa.png"],
    ["/Users/Zoé Martin/media/photo 1.jpg", "asset://localhost/%2FUsers%2FZo%C3%A9%20Martin%2Fmedia%2Fphoto%201.jpg"],
    ["/media/50%#?&=+.webp", "asset://localhost/%2Fmedia%2F50%25%23%3F%26%3D%2B.webp"],
  ])("encodes %s as one component", (path, url) => {
    expect(assetUrl(path)).toBe(url);
  });

  it("round-trips: the component decodes back to the exact path", () => {
    const path = "/données/médias/Ça & là/é\u0301.png";
    const url = assetUrl(path);
    const component = url.slice("asset://localhost/".length);
    expect(component).not.toContain("/");
    expect(decodeURIComponent(component)).toBe(path);
  });

  describe("in the window", () => {
    afterEach(() => vi.unstubAllGlobals());

    it("puts the launch's key the host injected before the path", () => {
      vi.stubGlobal("window", { __VORENA_ASSET_BASE__: "asset://localhost/9c0e7b21d48e5f3a/" });
      expect(assetUrl("/media/a b.png")).toBe("asset://localhost/9c0e7b21d48e5f3a/%2Fmedia%2Fa%20b.png");
    });
  });
});
