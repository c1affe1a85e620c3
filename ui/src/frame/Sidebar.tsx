import { PanelLeftClose, PanelLeftOpen } from "lucide-react";
import { Link, useLocation } from "react-router-dom";
import { useAuthStore } from "../auth";
import { companyName, initials, isActive, sidebarGroups, type SidebarEntry } from "./rules";
import { FOCUS_RING } from "./ui";

interface SidebarProps {
  collapsed: boolean;
  onToggle: () => void;
  signingOut: boolean;
  onSignOut: () => void;
}

const GROUPS = sidebarGroups();

export function Sidebar({ collapsed, onToggle, signingOut, onSignOut }: SidebarProps) {
  const { pathname } = useLocation();
  const company = companyName(useAuthStore((s) => s.user));
  const toggleLabel = collapsed ? "Déplier le menu" : "Réduire le menu";
  const ToggleIcon = collapsed ? PanelLeftOpen : PanelLeftClose;

  return (
    <aside
      data-testid="sidebar"
      data-collapsed={collapsed ? "true" : "false"}
      className={
        "flex shrink-0 flex-col border-r border-slate-200 bg-white transition-[width] duration-150 " +
        (collapsed ? "w-16" : "w-60")
      }
    >
      <div className={"flex h-12 shrink-0 items-center px-2.5 " + (collapsed ? "justify-center" : "justify-end")}>
        <button
          type="button"
          data-testid="sidebar-toggle"
          onClick={onToggle}
          aria-label={toggleLabel}
          aria-expanded={!collapsed}
          title={toggleLabel}
          className={`flex size-11 shrink-0 items-center justify-center rounded-md text-slate-600 hover:bg-slate-100 hover:text-slate-900 ${FOCUS_RING}`}
        >
          <ToggleIcon aria-hidden className="size-5" />
        </button>
      </div>

      <nav aria-label="Navigation principale" className="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
        {GROUPS.map(({ section, entries }) => (
          <div key={section.key} className="mb-3">
            {collapsed ? (
              <div aria-hidden className="mx-3 mb-2 border-t border-slate-100 first:hidden" />
            ) : (
              <h2 className="mb-1 px-3 text-[11px] font-semibold uppercase tracking-wider text-slate-500">
                {section.title}
              </h2>
            )}
            <ul className="space-y-0.5">
              {entries.map((entry) => (
                <li key={entry.id}>
                  <EntryItem
                    entry={entry}
                    collapsed={collapsed}
                    active={isActive(entry.route, pathname)}
                    signingOut={signingOut}
                    onSignOut={onSignOut}
                  />
                </li>
              ))}
            </ul>
          </div>
        ))}
      </nav>

      <div
        data-testid="company-card"
        title={collapsed ? company : undefined}
        className={
          "m-2 flex shrink-0 items-center gap-3 rounded-lg border border-slate-200 bg-slate-50 p-2 " +
          (collapsed ? "justify-center" : "")
        }
      >
        <span
          aria-hidden
          className="flex size-9 shrink-0 items-center justify-center rounded-md bg-primary-500 text-sm font-bold text-slate-900"
        >
          {initials(company)}
        </span>
        {!collapsed && <span className="min-w-0 truncate text-sm font-semibold text-slate-800">{company}</span>}
      </div>
    </aside>
  );
}

interface EntryItemProps {
  entry: SidebarEntry;
  collapsed: boolean;
  active: boolean;
  signingOut: boolean;
  onSignOut: () => void;
}

function EntryItem({ entry, collapsed, active, signingOut, onSignOut }: EntryItemProps) {
  const Icon = entry.icon;
  const isSignOut = entry.action === "signOut";
  const label = isSignOut && signingOut ? "Déconnexion…" : entry.label;
  const base =
    "group relative flex min-h-11 w-full items-center gap-3 rounded-md py-2 text-sm font-medium " +
    (collapsed ? "justify-center px-2 " : "px-3 ") +
    FOCUS_RING;
  const tooltip = collapsed ? label : undefined;
  const content = (
    <>
      <Icon aria-hidden className={"size-5 shrink-0 " + (active ? "text-primary-600" : "text-slate-400 group-hover:text-slate-600")} />
      {!collapsed && <span className="min-w-0 flex-1 truncate text-left">{label}</span>}
      {!collapsed && entry.soon && (
        <span className="rounded bg-slate-100 px-1.5 py-0.5 text-[10px] font-semibold text-slate-600">Bientôt</span>
      )}
    </>
  );

  if (entry.soon) {
    return (
      <span aria-disabled="true" title={tooltip} aria-label={collapsed ? label : undefined} className={base + " cursor-not-allowed text-slate-500"}>
        {content}
      </span>
    );
  }

  if (isSignOut) {
    return (
      <button
        type="button"
        onClick={onSignOut}
        disabled={signingOut}
        title={tooltip}
        aria-label={collapsed ? label : undefined}
        className={base + " text-slate-700 hover:bg-slate-100 hover:text-slate-900 disabled:cursor-wait disabled:text-slate-400"}
      >
        {content}
      </button>
    );
  }

  return (
    <Link
      to={entry.route}
      aria-current={active ? "page" : undefined}
      title={tooltip}
      aria-label={collapsed ? label : undefined}
      className={
        base +
        (active
          ? " bg-primary-50 text-primary-800 before:absolute before:inset-y-1.5 before:left-0 before:w-1 before:rounded-r before:bg-primary-500"
          : " text-slate-700 hover:bg-slate-100 hover:text-slate-900")
      }
    >
      {content}
    </Link>
  );
}
