import { useCallback, useEffect, useRef, useState } from "react";
import { cancelSignIn, signIn, useAuthStore } from "../../auth";
import { appVersion } from "../startup";
import { WaitingScreen } from "./WaitingScreen";

/** The shared version request of the page; empty until it answers or when it fails. */
function useAppVersion(): string {
  const [version, setVersion] = useState("");
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function SignInScreen() {
  const error = useAuthStore((s) => s.error);
  const version = useAppVersion();
  const [pending, setPending] = useState(false);
  // Only the latest attempt may end the wait: a cancelled one settles after the screen is back.
  const attempt = useRef(0);

  const start = () => {
    const mine = ++attempt.current;
    setPending(true);
    // The store already holds the host's text for the error box.
    signIn()
      .catch(() => undefined)
      .finally(() => {
        if (attempt.current === mine) setPending(false);
      });
  };
  const cancel = useCallback(() => {
    attempt.current++;
    setPending(false);
    cancelSignIn().catch(() => undefined);
  }, []);

  if (pending) return <WaitingScreen onCancel={cancel} />;

  return (
    <main className="flex h-full min-h-screen items-center justify-center bg-slate-50 p-6 font-sans text-slate-900">
      <div className="flex w-full max-w-md flex-col items-center gap-6 rounded-2xl border border-slate-200 bg-white px-10 py-10 text-center shadow-sm">
        <div className="flex items-center gap-3">
          <img src="/logo.png" alt="Logo Vorena" width={48} height={48} className="h-12 w-12" />
          <span className="text-2xl font-bold tracking-tight">Vorena</span>
          <span data-testid="signin-version" className="rounded-full bg-primary-50 px-2 py-0.5 text-xs font-medium text-primary-800 ring-1 ring-primary-200">
            Version {version}
          </span>
        </div>
        <div className="flex flex-col gap-2">
          <h1 className="text-xl font-semibold tracking-tight">L'application de gestion pour votre business</h1>
          <p className="text-sm text-slate-500">Gérez votre business de la meilleure des manières.</p>
        </div>
        {error !== null && (
          <div
            role="alert"
            data-testid="signin-error"
            className="w-full rounded-lg border border-red-200 bg-red-50 px-4 py-3 text-left text-sm text-red-700"
          >
            {error}
          </div>
        )}
        <button
          type="button"
          data-testid="signin-button"
          onClick={start}
          className="min-h-11 w-full rounded-lg bg-primary-500 px-4 py-3 text-sm font-semibold text-slate-950 shadow-sm transition-colors hover:bg-primary-400 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700 focus-visible:ring-offset-2"
        >
          Se connecter avec Vorena
        </button>
        <p className="text-xs text-slate-500">Une fenêtre de navigateur s'ouvrira pour vous authentifier.</p>
      </div>
    </main>
  );
}
