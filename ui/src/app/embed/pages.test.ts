import { describe, expect, it } from "vitest";
import { acceptPageMessage, applyPageReport, findEmbeddedPage, frameAddress, navigateMessage, type IncomingMessage } from "./pages";

const appUrl = "https://app.example.test";
const token = { accessToken: "a b&c", companyId: "co-1" };

describe("frameAddress", () => {
  it.each([
    [appUrl, "/orders", "https://app.example.test/orders?shell=embedded&token=a+b%26c&company_id=co-1"],
    ["https://app.example.test/base/", "/stocks", "https://app.example.test/stocks?shell=embedded&token=a+b%26c&company_id=co-1"],
    ["http://localhost:3110?x=1", "/dashboard", "http://localhost:3110/dashboard?shell=embedded&token=a+b%26c&company_id=co-1"],
  ])("on %s for %s", (base, path, expected) => {
    const address = frameAddress(base, path, token);
    expect(address).toBe(expected);
    expect([...new URL(address).searchParams.keys()]).toEqual(["shell", "token", "company_id"]);
    expect(new URL(address).searchParams.get("token")).toBe("a b&c");
  });
});

describe("acceptPageMessage", () => {
  const frame = { name: "frame window" };
  const good: IncomingMessage = {
    origin: appUrl,
    source: frame,
    data: { source: "vorena-embed", type: "page", path: "/orders/12", title: "Commande 12", subtitle: "Payée" },
  };

  it("accepts the frame's own page report", () => {
    expect(acceptPageMessage(good, frame, appUrl)).toEqual({ path: "/orders/12", title: "Commande 12", subtitle: "Payée" });
    expect(acceptPageMessage({ ...good, data: { source: "vorena-embed", type: "page" } }, frame, `${appUrl}/`)).toEqual({});
  });

  it.each<[string, Partial<IncomingMessage>, unknown?]>([
    ["another origin", { origin: "https://evil.example.test" }],
    ["the same host on another port", { origin: "https://app.example.test:8443" }],
    ["another window", { source: { name: "other" } }],
    ["no window", { source: null }],
    ["another source marker", { data: { source: "other", type: "page", title: "x" } }],
    ["another type", { data: { source: "vorena-embed", type: "navigate", title: "x" } }],
    ["a text", { data: "vorena-embed" }],
    ["null data", { data: null }],
    ["an array", { data: [] }],
    ["no frame yet", {}, null],
  ])("ignores %s", (_case, change, frameWindow = frame) => {
    expect(acceptPageMessage({ ...good, ...change }, frameWindow, appUrl)).toBeNull();
  });
});

describe("applyPageReport", () => {
  const view = { path: "/orders", title: "Commandes", subtitle: "Toutes" };
  it.each([
    [{ path: "/orders/3", title: "Commande 3", subtitle: "Payée" }, { path: "/orders/3", title: "Commande 3", subtitle: "Payée" }],
    [{ path: "", title: "" }, { path: "/orders", title: "Commandes", subtitle: undefined }],
    [{}, { path: "/orders", title: "Commandes", subtitle: undefined }],
  ])("%j gives %j", (report, expected) => {
    expect(applyPageReport(view, report)).toEqual(expected);
  });
});

it("finds listed pages by exact path and builds the navigate message", () => {
  expect(findEmbeddedPage("/stocks")?.title).toBe("Inventaire & Stock");
  expect(findEmbeddedPage("/stocks/")).toBeUndefined();
  expect(navigateMessage("/customers")).toEqual({ type: "vorena:embed:navigate", path: "/customers" });
});
