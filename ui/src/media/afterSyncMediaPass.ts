import { registerAfterSyncTask } from "../sync/afterSync";
import { runMediaPass } from "./mediaPass";

export const MEDIA_PASS_FAILURE_MESSAGE = "[sync] product media cache failed";

/** From now on, every successful sync tick starts a media pass without waiting for it. */
export function runMediaPassAfterEachSync(): () => void {
  return registerAfterSyncTask({ run: () => runMediaPass(), failureMessage: MEDIA_PASS_FAILURE_MESSAGE });
}
