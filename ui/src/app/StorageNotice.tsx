import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { errorText, storageNotices, type Database, type StorageNotice as Notice } from "../bridge";
import { useDatabasePreparation } from "../providers/DatabaseProvider";

export const STORAGE_NOTICE_TITLE = "Fichier de données remplacé";
export const STORAGE_NOTICES_FAILED = "[data] failed to read the storage notices";

let asked: Promise<Notice[]> | null = null;

/** Once per page, after the preparation loaded the database (which is when a file is set aside). */
function noticesOnce(preparation: Promise<Database | null>): Promise<Notice[]> {
  return (asked ??= preparation.then(storageNotices).catch((e: unknown) => {
    console.error(STORAGE_NOTICES_FAILED, errorText(e));
    return [];
  }));
}

export function forgetStorageNoticesForTests(): void {
  asked = null;
}

/**
 * Tells the user, once, that the data file could not be read and was kept aside under another
 * name. Shown over every screen until closed.
 */
export function StorageNotice() {
  const preparation = useDatabasePreparation();
  const [notices, setNotices] = useState<Notice[]>([]);

  useEffect(() => {
    if (!preparation) return;
    let mounted = true;
    void noticesOnce(preparation).then((list) => {
      if (mounted) setNotices(list);
    });
    return () => {
      mounted = false;
    };
  }, [preparation]);

  if (notices.length === 0) return null;
  return (
    <div
      role="alert"
      data-testid="storage-notice"
      className="fixed bottom-4 left-4 z-[1000] flex w-96 items-start gap-2 rounded-lg border border-amber-200 bg-amber-50 p-4 text-amber-900 shadow-lg"
    >
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold">{STORAGE_NOTICE_TITLE}</p>
        {notices.map((n) => (
          <p key={n.keptAs} data-testid="storage-notice-text" className="mt-1 text-sm">
            {n.message}
          </p>
        ))}
      </div>
      <button
        type="button"
        aria-label="Fermer"
        title="Fermer"
        data-testid="storage-notice-close"
        onClick={() => setNotices([])}
        className="-m-2 flex size-11 shrink-0 items-center justify-center rounded-md hover:bg-black/5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary-700"
      >
        <X aria-hidden className="size-4" />
      </button>
    </div>
  );
}
