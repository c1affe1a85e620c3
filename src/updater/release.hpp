#pragma once
// The release description served by the update endpoint, read as the check reads it, and the
// signed statement of what an archive is. Pure functions; any thread.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace vorena::updater {

inline constexpr const char* kStatusFailure = "update endpoint did not respond with a successful status code";
inline constexpr const char* kInvalidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr const char* kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr const char* kSignatureNotSet = "the `signature` field was not set on the updater response";

// This build's entry in `platforms`.
#if defined(__APPLE__)
inline constexpr const char* kPlatformKey = "darwin-x86_64";
#else
inline constexpr const char* kPlatformKey = "linux-x86_64";
#endif

struct Release {
  std::string version;                // as written, without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;  // RFC 3339, as written
  std::string url;                    // the archive
  std::string signature;              // Base64 of the Minisign signature file
  nlohmann::json raw;                 // the whole description
};

// The endpoint's answer read into a release newer than `currentVersion`; nothing when the
// endpoint says there is none (204) or the release is not newer.
Result<std::optional<Release>> readReleaseAnswer(long status, const std::string& body,
                                                 const std::string& currentVersion,
                                                 const std::string& platformKey = kPlatformKey);

// The description is not signed, the trusted comment of the archive's signature is: it must be
// what `make dist` signs, "vorena-desktop <version> <platform>", naming exactly the advertised
// version and this platform, and that version must be above the running one, so that an archive
// signed for an older release (or for another platform) never passes for the advertised one.
Status checkSignedStatement(const std::string& trustedComment, const Release& advertised,
                            const std::string& currentVersion, const std::string& platformKey = kPlatformKey);

// The version a trusted comment signs, held to the same rules without an advertised version to
// match: for whoever has only the archive and its signature (the swap helper), any version above
// `currentVersion`, for this platform.
Result<std::string> signedVersion(const std::string& trustedComment, const std::string& currentVersion,
                                  const std::string& platformKey = kPlatformKey);

// "2026-12-15T10:00:00Z", "2026-12-15T10:00:00.5+01:00" and the like.
bool isRfc3339(const std::string& text);

}  // namespace vorena::updater
