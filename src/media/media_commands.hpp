#pragma once
// Registers the media cache commands: "cache_remote_media", "missing_cached_media",
// "remove_cached_media", on workers of the blocking pool.
#include "bridge/router.hpp"
#include "media/media_cache.hpp"

namespace vorena::media {

// `dataDir` is asked on every call, so a missing folder fails that call only; images are fetched
// from `sources` only.
void registerMediaCommands(bridge::Router& router, DataDirResolver dataDir, MediaSources sources);

// A resolver that always answers `data`, or the French error when it is not an absolute path.
DataDirResolver fixedDataDir(std::filesystem::path data);

}  // namespace vorena::media
