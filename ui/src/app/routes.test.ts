import { describe, expect, it } from "vitest";
import { EMBEDDED_PAGES } from "./embed/pages";
import { decideRoute, type RouteDecision } from "./routes";

const embedded = EMBEDDED_PAGES.map((p) => p.path);

describe("decideRoute", () => {
  it.each<[string, RouteDecision, RouteDecision]>([
    ["/login", { redirect: "/" }, { screen: "sign-in" }],
    ["/", { redirect: "/dashboard" }, { redirect: "/login" }],
    ["/pos", { screen: "pos" }, { redirect: "/login" }],
    ["/nowhere", { redirect: "/" }, { redirect: "/" }],
    ["/orders/42", { redirect: "/" }, { redirect: "/" }],
    ["/Dashboard", { redirect: "/" }, { redirect: "/" }],
    ["/logout", { redirect: "/" }, { redirect: "/" }],
    ...embedded.map((path): [string, RouteDecision, RouteDecision] => [path, { screen: "embedded" }, { redirect: "/login" }]),
  ])("%s: signed in %j, signed out %j", (path, signedIn, signedOut) => {
    expect(decideRoute(path, true)).toEqual(signedIn);
    expect(decideRoute(path, false)).toEqual(signedOut);
  });

  it("lists the twelve platform pages", () => {
    expect(embedded).toEqual([
      "/dashboard", "/analytics", "/orders", "/customers", "/inbox", "/marketing",
      "/products", "/stocks", "/bills", "/accounting", "/settings", "/profile",
    ]);
  });
});
