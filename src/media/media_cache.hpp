#pragma once
// The on-disk cache of product images: download into it, check it, prune it.
// Blocking; call from worker threads only.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "base/result.hpp"
#include "media/media_sources.hpp"

namespace vorena::media {

// Resolves the application data directory; asked on every call so a failure is per call.
using DataDirResolver = std::function<Result<std::filesystem::path>()>;

inline constexpr std::size_t kMaxMediaBytes = 20971520;

std::filesystem::path mediaRoot(const std::filesystem::path& dataDir);
std::filesystem::path productImageDir(const std::filesystem::path& dataDir);

// The extension for a Content-Type value, or empty when the type is not accepted.
std::string extensionForContentType(const std::string& headerValue);

// The headers of one response as they arrive; a status line starts the next response's.
struct MediaResponseHead {
  std::optional<std::string> contentType;    // the first one
  std::optional<std::string> contentLength;  // the last one
  bool hasLocation = false;
  // One header line as received, line end included.
  void take(const std::string& line);
};

struct MediaHeadVerdict {
  std::optional<Error> refusal;  // why the download stops before its body; none to go on
  std::string mimeType;
  std::string extension;
};

// The final response judged on its status (NotFound for 404 and 410), announced length and type
// (Forbidden when too large or not an image).
MediaHeadVerdict judgeMediaHead(long status, const MediaResponseHead& head, const std::string& url);

// {localPath, mimeType, byteSize}. Only from `sources`: the URL and each redirect must be of one
// of its origins, and each connection to an address it allows (Forbidden otherwise, before any
// request to the refused place). Errors: InvalidArgument for an address that is not HTTP(S), the
// transfer's code (Unavailable, Timeout) or the refusal's, StorageFull for a full disk.
Result<bridge::Json> cacheRemoteMedia(const std::string& url, const MediaSources& sources, const DataDirResolver& dataDir);

// The paths that are not regular files (links followed), in input order.
bridge::Json missingCachedMedia(const std::vector<std::string>& paths);

// Deletes files inside the media root only; stops at the first failure. Returns null.
Result<bridge::Json> removeCachedMedia(const std::vector<std::string>& paths, const DataDirResolver& dataDir);

}  // namespace vorena::media
