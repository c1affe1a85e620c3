export { runMediaPassAfterEachSync, MEDIA_PASS_FAILURE_MESSAGE } from "./afterSyncMediaPass";
export { cachedImageAddress, type MediaCacheEntry } from "./imageAddress";
export { MEDIA_CACHE_UPDATED_EVENT, runMediaPass } from "./mediaPass";
