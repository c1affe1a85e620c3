import { useCallback, useEffect, useRef, useState } from "react";
import { signOut } from "../auth";
import { errorText, openDatabase } from "../bridge";
import { countUnsent, type UnsentCount } from "../sync/unsent";

/** Reads what the platform has not received; the app's own database unless a test gives another. */
export type UnsentCounter = () => Promise<UnsentCount>;

const countAppUnsent: UnsentCounter = async () => countUnsent(await openDatabase());

export interface SignOutControl {
  pending: boolean;
  /** Set while the user is asked whether to sign out with unsent work. */
  warning: UnsentCount | null;
  /** Signs out, asking first when the platform has not received everything. */
  run(): void;
  /** Signs out after the warning. */
  confirm(): void;
  cancel(): void;
}

/** One pending flag shared by every sign-out control, so a second press cannot start a second request. */
export function useSignOut(count: UnsentCounter = countAppUnsent): SignOutControl {
  const [pending, setPending] = useState(false);
  const [warning, setWarning] = useState<UnsentCount | null>(null);
  const busy = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const finish = useCallback(() => {
    // The store is signed out whatever the host answers; the routes then leave the frame.
    signOut()
      .catch((e: unknown) => console.error("[auth] sign-out failed", e))
      .finally(() => {
        busy.current = false;
        if (mounted.current) setPending(false);
      });
  }, []);

  const run = useCallback(() => {
    if (busy.current) return;
    busy.current = true;
    setPending(true);
    count().then(
      (unsent) => {
        if (unsent.operations === 0) return finish();
        busy.current = false;
        if (!mounted.current) return;
        setPending(false);
        setWarning(unsent);
      },
      // Nothing is lost by signing out; an unreadable count does not hold the user back.
      (e: unknown) => {
        console.error("[auth] unsent operations unreadable before sign-out:", errorText(e));
        finish();
      },
    );
  }, [count, finish]);

  const confirm = useCallback(() => {
    if (busy.current) return;
    busy.current = true;
    setWarning(null);
    setPending(true);
    finish();
  }, [finish]);

  const cancel = useCallback(() => setWarning(null), []);

  return { pending, warning, run, confirm, cancel };
}
