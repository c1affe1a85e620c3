import { lazy, Suspense } from "react";
import { Navigate, useLocation } from "react-router-dom";
import { useAuthStore } from "../auth";
import { findEmbeddedPage } from "./embed/pages";
import { SignInScreen } from "./screens/SignInScreen";
import { WaitingScreen } from "./screens/WaitingScreen";

export type RouteDecision =
  | { redirect: string }
  | { screen: "sign-in" }
  | { screen: "pos" }
  // The embedded page layer draws these; the route itself renders nothing.
  | { screen: "embedded" };

/** What a path shows, signed in or not. */
export function decideRoute(path: string, authenticated: boolean): RouteDecision {
  if (path === "/login") return authenticated ? { redirect: "/" } : { screen: "sign-in" };
  if (path === "/") return { redirect: authenticated ? "/dashboard" : "/login" };
  if (path === "/pos") return authenticated ? { screen: "pos" } : { redirect: "/login" };
  if (findEmbeddedPage(path)) return authenticated ? { screen: "embedded" } : { redirect: "/login" };
  return { redirect: "/" };
}

const PosScreen = lazy(() => import("../pos/screen/PosScreen"));

export function AppRoutes() {
  const authenticated = useAuthStore((s) => s.status === "authenticated");
  const { pathname } = useLocation();
  const decision = decideRoute(pathname, authenticated);

  if ("redirect" in decision) return <Navigate to={decision.redirect} replace />;
  switch (decision.screen) {
    case "sign-in":
      return <SignInScreen />;
    case "pos":
      return (
        <Suspense fallback={<WaitingScreen message="Chargement…" hint="Préparation de la page." />}>
          <PosScreen />
        </Suspense>
      );
    case "embedded":
      return null;
  }
}
