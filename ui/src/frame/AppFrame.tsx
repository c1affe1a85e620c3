import { CircleHelp, LayoutGrid, Search, Settings } from "lucide-react";
import { useCallback, useId, useState, type ReactNode } from "react";
import { Link } from "react-router-dom";
import { SUPPORT_CHAT_URL } from "../lib/config";
import { Breadcrumb } from "./Breadcrumb";
import { NetworkIndicator } from "./NetworkIndicator";
import { readCollapsed, writeCollapsed } from "./rules";
import { Sidebar } from "./Sidebar";
import { SignOutWarning } from "./SignOutWarning";
import { SyncStatus } from "./SyncStatus";
import { FOCUS_RING } from "./ui";
import { UserMenu } from "./UserMenu";
import { useSignOut } from "./useSignOut";

export interface AppFrameProps {
  title: string;
  subtitle?: string;
  contentClassName?: string;
  hideFooter?: boolean;
  children: ReactNode;
}

// Used only when the caller gives no class, so a caller's "p-0" never fights ours in the cascade.
const DEFAULT_CONTENT_CLASS = "p-6";

export function AppFrame({ title, subtitle, contentClassName, hideFooter, children }: AppFrameProps) {
  const [collapsed, setCollapsed] = useState(() => readCollapsed());
  const titleId = useId();
  const { pending: signingOut, run: signOut, warning, confirm, cancel } = useSignOut();

  const toggle = useCallback(() => {
    writeCollapsed(!collapsed);
    setCollapsed(!collapsed);
  }, [collapsed]);

  return (
    <div data-testid="app-frame" className="flex h-full min-h-0 flex-col bg-slate-50 font-sans text-slate-900 antialiased">
      <TopBar signingOut={signingOut} onSignOut={signOut} />
      {warning && <SignOutWarning unsent={warning} onConfirm={confirm} onCancel={cancel} />}
      <div className="flex min-h-0 flex-1">
        <Sidebar collapsed={collapsed} onToggle={toggle} signingOut={signingOut} onSignOut={signOut} />
        <div className="flex min-w-0 flex-1 flex-col">
          {/* The page's own title block: a region named by its title, beside the top bar's banner. */}
          <section aria-labelledby={titleId} className="shrink-0 border-b border-slate-200 bg-white px-6 py-3">
            <Breadcrumb />
            <h1 id={titleId} className="mt-1 truncate text-xl font-semibold tracking-tight text-slate-900">{title}</h1>
            {subtitle !== undefined && subtitle !== "" && (
              <p className="mt-0.5 truncate text-sm text-slate-500">{subtitle}</p>
            )}
          </section>
          <main data-testid="frame-content" className="min-h-0 flex-1 overflow-auto">
            <div className={contentClassName ?? DEFAULT_CONTENT_CLASS}>{children}</div>
          </main>
          {!hideFooter && (
            <footer
              data-testid="frame-footer"
              className="shrink-0 border-t border-slate-200 bg-white px-6 py-1.5 text-xs text-slate-500"
            >
              Vorena Desktop
            </footer>
          )}
        </div>
        <AppsRail />
      </div>
    </div>
  );
}

function TopBar({ signingOut, onSignOut }: { signingOut: boolean; onSignOut: () => void }) {
  return (
    <header
      data-testid="top-bar"
      className="flex h-14 shrink-0 items-center gap-3 border-b border-slate-200 bg-white px-3"
    >
      <Link to="/" aria-label="Accueil" className={`flex size-11 shrink-0 items-center justify-center rounded-md ${FOCUS_RING}`}>
        <img src="/logo.png" alt="Vorena" width={32} height={32} className="size-8" />
      </Link>

      <label
        title="Recherche globale — bientôt disponible"
        className="flex h-11 min-w-0 max-w-md flex-1 cursor-not-allowed items-center gap-2 rounded-md border border-slate-200 bg-slate-50 px-3 text-slate-500"
      >
        <Search aria-hidden className="size-4 shrink-0" />
        <input
          type="search"
          readOnly
          tabIndex={-1}
          placeholder="Rechercher ou aller à…"
          aria-label="Rechercher ou aller à…"
          className="min-w-0 flex-1 cursor-not-allowed bg-transparent text-sm text-slate-700 outline-none placeholder:text-slate-500"
        />
        <kbd className="shrink-0 rounded border border-slate-200 bg-white px-1.5 font-sans text-xs text-slate-500">/</kbd>
      </label>

      <div className="ml-auto flex shrink-0 items-center gap-2">
        <button
          type="button"
          title="Aide"
          aria-label="Aide"
          // The host sends new-window requests to the system browser; WebKit drops
          // "noopener" ones before the host sees them, so none is given.
          onClick={() => window.open(SUPPORT_CHAT_URL, "_blank")}
          className={`flex size-11 items-center justify-center rounded-md text-slate-600 hover:bg-slate-100 hover:text-slate-900 ${FOCUS_RING}`}
        >
          <CircleHelp aria-hidden className="size-5" />
        </button>
        <NetworkIndicator />
        <SyncStatus />
        {/* The tooltip sits on a wrapper: disabled buttons get no pointer events in WebKit. */}
        <span title="Réglages — bientôt disponible" className="inline-flex">
          <button
            type="button"
            disabled
            aria-label="Réglages — bientôt disponible"
            className="pointer-events-none flex size-11 items-center justify-center rounded-md text-slate-300"
          >
            <Settings aria-hidden className="size-5" />
          </button>
        </span>
        <UserMenu signingOut={signingOut} onSignOut={onSignOut} />
      </div>
    </header>
  );
}

function AppsRail() {
  return (
    <aside
      aria-label="Apps"
      data-testid="apps-rail"
      className="flex w-14 shrink-0 flex-col items-center gap-2 border-l border-slate-200 bg-white py-3"
    >
      <span className="text-[11px] font-semibold uppercase tracking-wider text-slate-500">Apps</span>
      <span title="Bientôt disponible" className="inline-flex">
        <button
          type="button"
          disabled
          aria-label="Bientôt disponible"
          className="pointer-events-none flex size-11 items-center justify-center rounded-md border border-dashed border-slate-300 text-slate-300"
        >
          <LayoutGrid aria-hidden className="size-4" />
        </button>
      </span>
    </aside>
  );
}
