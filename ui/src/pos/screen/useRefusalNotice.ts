import { useEffect, useState } from "react";
import { useSync } from "../../providers/SyncProvider";
import { operationLabel } from "../../sync/unsent";
import { refusedText } from "../../sync/unsentView";

/**
 * What the platform last refused, as the message bar says it, until the cashier closes it or no
 * refused operation is left (all retried and taken): then nothing is left to tell.
 */
export function useRefusalNotice(): { refusal: string | null; dismiss(): void } {
  const { onPush, state } = useSync();
  const [refusal, setRefusal] = useState<string | null>(null);
  const failed = state?.failedCount ?? null;
  useEffect(() => {
    if (failed === 0) setRefusal(null);
  }, [failed]);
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
