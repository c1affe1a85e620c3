import { useState } from "react";
import { DEVICE_CODE_TOOLTIP, posDeviceCode } from "../ids";

/** The till's four-character code, part of every sale reference it makes. */
export function DeviceCodeBadge() {
  const [code] = useState(() => posDeviceCode());
  return (
    <span
      data-testid="pos-device-code"
      title={DEVICE_CODE_TOOLTIP}
      aria-label={DEVICE_CODE_TOOLTIP}
      className="shrink-0 rounded-md border border-slate-200 bg-slate-50 px-2 py-1 font-mono text-xs font-semibold tracking-widest text-slate-600"
    >
      {code}
    </span>
  );
}
