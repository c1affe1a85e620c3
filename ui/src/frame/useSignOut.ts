import { useCallback, useEffect, useRef, useState } from "react";
import { signOut } from "../auth";

/** One pending flag shared by every sign-out control, so a second press cannot start a second request. */
export function useSignOut(): { pending: boolean; run: () => void } {
  const [pending, setPending] = useState(false);
  const busy = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(() => {
    if (busy.current) return;
    busy.current = true;
    setPending(true);
    // The store is signed out whatever the host answers; the routes then leave the frame.
    signOut()
      .catch((e: unknown) => console.error("[auth] sign-out failed", e))
      .finally(() => {
        busy.current = false;
        if (mounted.current) setPending(false);
      });
  }, []);

  return { pending, run };
}
