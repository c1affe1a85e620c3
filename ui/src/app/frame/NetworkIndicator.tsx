import { Wifi, WifiOff } from "lucide-react";
import { useSyncExternalStore } from "react";

function subscribe(onChange: () => void): () => void {
  window.addEventListener("online", onChange);
  window.addEventListener("offline", onChange);
  return () => {
    window.removeEventListener("online", onChange);
    window.removeEventListener("offline", onChange);
  };
}

const isOnline = () => navigator.onLine;

export function NetworkIndicator() {
  const online = useSyncExternalStore(subscribe, isOnline, () => true);
  const Icon = online ? Wifi : WifiOff;
  return (
    <span
      data-testid="network-indicator"
      role="status"
      className={
        "inline-flex shrink-0 items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-medium " +
        (online ? "bg-emerald-50 text-emerald-700" : "bg-red-50 text-red-700")
      }
    >
      <Icon aria-hidden className="size-3.5" />
      {online ? "En ligne" : "Hors ligne"}
    </span>
  );
}
