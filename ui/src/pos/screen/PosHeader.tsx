import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";
import { Link } from "react-router-dom";
import { HEADER_ICON_BUTTON } from "../../frame/Modal";
import { NetworkIndicator } from "../../frame/NetworkIndicator";
import { SyncStatus } from "../../frame/SyncStatus";
import { ShopSelector } from "./ShopSelector";

/** Places the next screens fill: order history, day report, device code, printer settings. */
export interface PosHeaderSlots {
  orderHistory?: ReactNode;
  dayReport?: ReactNode;
  deviceCode?: ReactNode;
  printerSettings?: ReactNode;
}

export function PosHeader({ orderHistory, dayReport, deviceCode, printerSettings }: PosHeaderSlots) {
  return (
    <header
      data-testid="pos-header"
      className="flex h-14 shrink-0 items-center gap-3 border-b border-slate-200 bg-white px-3"
    >
      <nav aria-label="Navigation principale" className="flex shrink-0">
        <Link
          to="/dashboard"
          title="Retour au tableau de bord"
          aria-label="Retour au tableau de bord"
          className={HEADER_ICON_BUTTON}
        >
          <ArrowLeft aria-hidden className="size-5" />
        </Link>
      </nav>
      <img src="/logo.png" alt="Vorena" width={32} height={32} className="size-8 shrink-0" />
      {/* At the minimum window size the name gives its room to the controls; readers still hear it. */}
      <div className="flex min-w-0 shrink-0 flex-col leading-tight max-lg:sr-only">
        <span className="text-xs font-medium text-slate-500">Vorena Desktop</span>
        <h1 className="text-base font-semibold text-slate-900">Point de vente</h1>
      </div>
      {orderHistory}
      {dayReport}
      <ShopSelector />
      {deviceCode}
      <div className="ml-auto flex shrink-0 items-center gap-3">
        <NetworkIndicator />
        <SyncStatus />
        {printerSettings}
      </div>
    </header>
  );
}
