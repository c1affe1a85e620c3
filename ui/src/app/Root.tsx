import { useEffect, useLayoutEffect, useRef } from "react";
import { restoreSession, useAuthStore } from "../auth";
import { EmbeddedPageLayer } from "./embed/EmbeddedPageLayer";
import { AppRoutes } from "./routes";
import { WaitingScreen } from "./screens/WaitingScreen";
import { announceFirstRender } from "./startup";

export function Root() {
  const status = useAuthStore((s) => s.status);
  const restoring = useRef(false);

  // The first render's commit: the host's benchmarks time the trace record from here.
  useLayoutEffect(() => {
    void announceFirstRender();
  }, []);

  useEffect(() => {
    // Effects may run twice in development; the session is restored once per mount.
    if (restoring.current) return;
    restoring.current = true;
    void restoreSession();
  }, []);

  if (status === "unknown") return <WaitingScreen message="Chargement…" hint="Restauration de votre session." />;
  return (
    <>
      <AppRoutes />
      {status === "authenticated" && <EmbeddedPageLayer />}
    </>
  );
}
