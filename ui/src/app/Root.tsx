import { useEffect, useLayoutEffect, useRef } from "react";
import { restoreSession, useAuthStore } from "../auth";
import { EmbeddedPageLayer } from "./embed/EmbeddedPageLayer";
import { JournalAlert } from "./JournalAlert";
import { AppRoutes } from "./routes";
import { WaitingScreen } from "./screens/WaitingScreen";
import { announceFirstRender } from "./startup";
import { StorageNotice } from "./StorageNotice";
import { UpdateNotice } from "./UpdateNotice";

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

  // The notices stay mounted from the first screen on, the session's restore included.
  return (
    <>
      {status === "unknown" ? (
        <WaitingScreen message="Chargement…" hint="Restauration de votre session." />
      ) : (
        <>
          <AppRoutes />
          {status === "authenticated" && <EmbeddedPageLayer />}
        </>
      )}
      <UpdateNotice />
      <StorageNotice />
      {status === "authenticated" && <JournalAlert />}
    </>
  );
}
