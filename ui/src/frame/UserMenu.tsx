import { ChevronDown, LogOut } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { useAuthStore } from "../auth";
import { displayName, initials } from "./rules";
import { FOCUS_RING } from "./ui";

interface UserMenuProps {
  signingOut: boolean;
  onSignOut: () => void;
}

export function UserMenu({ signingOut, onSignOut }: UserMenuProps) {
  const user = useAuthStore((s) => s.user);
  const name = displayName(user);
  const email = typeof user?.email === "string" ? user.email : "";
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const menuId = useId();

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return (
    <div ref={root} className="relative shrink-0">
      <button
        type="button"
        data-testid="user-menu-button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((v) => !v)}
        className={`flex min-h-11 items-center gap-2 rounded-full py-1 pl-1.5 pr-2 hover:bg-slate-100 ${FOCUS_RING}`}
      >
        <Avatar name={name} />
        <span className="max-w-[9rem] truncate text-sm font-medium text-slate-800">{name}</span>
        <ChevronDown aria-hidden className="size-4 text-slate-500" />
      </button>

      {open && (
        <div
          id={menuId}
          role="menu"
          data-testid="user-menu"
          className="absolute right-0 top-full z-30 mt-2 w-64 overflow-hidden rounded-lg border border-slate-200 bg-white shadow-lg"
        >
          <div className="flex items-center gap-3 border-b border-slate-100 p-3">
            <Avatar name={name} />
            <div className="min-w-0">
              <p className="truncate text-sm font-semibold text-slate-900">{name}</p>
              {email !== "" && <p className="truncate text-xs text-slate-500">{email}</p>}
            </div>
          </div>
          <button
            type="button"
            role="menuitem"
            onClick={onSignOut}
            disabled={signingOut}
            className={`flex min-h-11 w-full items-center gap-2 px-3 py-2.5 text-left text-sm font-medium text-slate-700 hover:bg-slate-50 disabled:cursor-wait disabled:text-slate-400 ${FOCUS_RING} focus-visible:ring-inset focus-visible:ring-offset-0`}
          >
            <LogOut aria-hidden className="size-4" />
            {signingOut ? "Déconnexion…" : "Se déconnecter"}
          </button>
        </div>
      )}
    </div>
  );
}

function Avatar({ name }: { name: string }) {
  return (
    <span
      aria-hidden
      className="flex size-8 shrink-0 items-center justify-center rounded-full bg-primary-100 text-xs font-bold text-primary-800"
    >
      {initials(name)}
    </span>
  );
}
