// The journal's state for a component; the same watcher the closings' button asks.
import { useSyncExternalStore } from "react";
import { journalHealth, type JournalHealth, type JournalHealthState } from "./journalHealth";

export function useJournalHealth(health: JournalHealth = journalHealth): JournalHealthState {
  return useSyncExternalStore(health.subscribe, health.getState, health.getState);
}
