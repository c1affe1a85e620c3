// Work that follows every successful sync tick (the product media pass registers here). Tasks
// start without being awaited, so a slow one never holds the next tick back; each failure is
// written to the console with the task's own message.

export interface AfterSyncTask {
  run(): Promise<unknown>;
  /** Console message written with the error when `run` fails. */
  failureMessage: string;
}

const tasks = new Set<AfterSyncTask>();

/** Adds a task; returns the function that removes it. */
export function registerAfterSyncTask(task: AfterSyncTask): () => void {
  tasks.add(task);
  return () => tasks.delete(task);
}

export function runAfterSyncTasks(): void {
  for (const task of tasks) {
    let running: Promise<unknown>;
    try {
      running = task.run();
    } catch (e) {
      running = Promise.reject(e);
    }
    running.catch((e: unknown) => console.error(task.failureMessage, e));
  }
}
