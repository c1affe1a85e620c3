import { useEffect, useLayoutEffect, useState } from "react";
import { errorText } from "../bridge";
import { announceFirstRender, appVersion, PRODUCT_NAME } from "./startup";

type VersionState = { kind: "loading" } | { kind: "ok"; version: string } | { kind: "error"; text: string };

export function App() {
  const [version, setVersion] = useState<VersionState>({ kind: "loading" });

  // The mount itself is the first render's commit: announce it there, not after the paint.
  useLayoutEffect(() => {
    void announceFirstRender();
  }, []);

  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion({ kind: "ok", version: v }),
      (e: unknown) => live && setVersion({ kind: "error", text: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="flex h-full flex-col items-center justify-center gap-4 bg-slate-50 font-sans text-slate-900">
      <img src="/logo.png" alt="" width={96} height={96} className="drop-shadow-md" />
      <h1 className="text-3xl font-semibold tracking-tight">{PRODUCT_NAME}</h1>
      <p className="text-sm text-slate-500" data-testid="app-version">
        {version.kind === "loading" && "Chargement…"}
        {version.kind === "ok" && `Version ${version.version}`}
        {version.kind === "error" && `Version indisponible: ${version.text}`}
      </p>
    </main>
  );
}
