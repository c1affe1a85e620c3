import { useEffect, useState } from "react";
import { useSync } from "../../providers/SyncProvider";
import { operationLabel } from "../../sync/unsent";
import { refusedText } from "../../sync/unsentView";

/** What the platform last refused, as the message bar says it, until the cashier closes it. */
export function useRefusalNotice(): { refusal: string | null; dismiss(): void } {
  const { onPush } = useSync();
  const [refusal, setRefusal] = useState<string | null>(null);
  useEffect(
    () =>
      onPush(({ refused }) => {
        if (refused.length === 0) return;
        const named = refused.map(({ operation: op, reason }) => ({
          entity: op.entity,
          label: operationLabel(op.entity, op.entity_id, op.payload),
          reason,
        }));
        setRefusal(refusedText(named));
      }),
    [onPush],
  );
  return { refusal, dismiss: () => setRefusal(null) };
}
