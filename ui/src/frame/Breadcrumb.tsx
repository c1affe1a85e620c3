import { ChevronRight, House } from "lucide-react";
import { Fragment } from "react";
import { Link, useLocation } from "react-router-dom";
import { breadcrumb } from "./rules";
import { FOCUS_RING } from "./ui";

export function Breadcrumb() {
  const { pathname } = useLocation();
  const crumbs = breadcrumb(pathname);
  return (
    <nav aria-label="Fil d’Ariane" data-testid="breadcrumb" className="min-w-0">
      <ol className="flex min-w-0 items-center gap-1 text-sm text-slate-500">
        <li className="flex shrink-0">
          <Link to="/" aria-label="Accueil" className={`-my-3 flex size-11 items-center justify-center rounded hover:text-slate-900 ${FOCUS_RING}`}>
            <House aria-hidden className="size-4" />
          </Link>
        </li>
        {crumbs.map((crumb, i) => (
          <Fragment key={i}>
            <li aria-hidden className="flex shrink-0 text-slate-300">
              <ChevronRight className="size-4" />
            </li>
            <li className="min-w-0 truncate">
              {crumb.to !== undefined ? (
                <Link to={crumb.to} className={`-my-3 inline-flex min-h-11 items-center rounded hover:text-slate-900 hover:underline ${FOCUS_RING}`}>
                  {crumb.label}
                </Link>
              ) : (
                <span aria-current="page" className="font-medium text-slate-900">
                  {crumb.label}
                </span>
              )}
            </li>
          </Fragment>
        ))}
      </ol>
    </nav>
  );
}
