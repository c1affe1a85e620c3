// Runs the last scheduled action once its pause has passed without a newer one.

export interface Debouncer {
  /** Replaces any action still waiting. */
  schedule(action: () => void): void;
  /** Drops the action still waiting, if any. */
  cancel(): void;
  readonly pending: boolean;
}

export function createDebouncer(pauseMs: number): Debouncer {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    schedule(action) {
      cancel();
      timer = setTimeout(() => {
        timer = null;
        action();
      }, pauseMs);
    },
    cancel,
    get pending() {
      return timer !== null;
    },
  };
}
