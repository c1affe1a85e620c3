import { afterEach, describe, expect, it, vi } from "vitest";
import { registerAfterSyncTask, runAfterSyncTasks } from "./afterSync";

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.restoreAllMocks());

describe("after-sync tasks", () => {
  it("starts every task without waiting, logs each failure with its message, and forgets removed tasks", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let finishSlow!: () => void;
    const slow = vi.fn(() => new Promise<void>((r) => (finishSlow = r)));
    const rejected = new Error("disque plein");
    const removeSlow = registerAfterSyncTask({ run: slow, failureMessage: "slow failed" });
    const removeFailing = registerAfterSyncTask({ run: () => Promise.reject(rejected), failureMessage: "[sync] product media cache failed" });
    const removeThrowing = registerAfterSyncTask({
      run: () => {
        throw new Error("synchronously");
      },
      failureMessage: "throwing failed",
    });

    expect(runAfterSyncTasks()).toBeUndefined(); // returns before the slow task ends
    await settle();
    expect(slow).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith("[sync] product media cache failed", rejected);
    expect(error).toHaveBeenCalledWith("throwing failed", expect.objectContaining({ message: "synchronously" }));
    finishSlow();

    removeSlow();
    removeFailing();
    removeThrowing();
    runAfterSyncTasks();
    expect(slow).toHaveBeenCalledTimes(1);
  });
});
