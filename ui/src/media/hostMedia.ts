// The host's three media cache commands. Each rejects with the host's French text.
import { invoke } from "../bridge";

/** What the host wrote for one downloaded image. */
export interface CachedMedia {
  localPath: string;
  /** The Content-Type header exactly as received. */
  mimeType: string;
  byteSize: number;
}

export interface MediaHost {
  /** Downloads `url` into the product image folder, under a name derived from the URL. */
  cacheRemoteMedia(url: string): Promise<CachedMedia>;
  /** The given paths that are not regular files, in order. */
  missingCachedMedia(paths: string[]): Promise<string[]>;
  /** Deletes files inside the media folder; refuses anything outside it. */
  removeCachedMedia(paths: string[]): Promise<void>;
}

export const hostMedia: MediaHost = {
  cacheRemoteMedia: (url) => invoke<CachedMedia>("cache_remote_media", { url }),
  missingCachedMedia: (paths) => invoke<string[]>("missing_cached_media", { paths }),
  removeCachedMedia: (paths) => invoke<void>("remove_cached_media", { paths }),
};
