#pragma once
// The window's web identity: the schemes the stored UI and the media are served under, origins,
// and the content security policy of the UI's pages. Pure functions; safe from any thread.
#include <string>

namespace vorena::web {

// Scheme and host under which the stored UI is served ("vorena://app/index.html").
inline constexpr const char* kAppScheme = "vorena";
inline constexpr const char* kAppHost = "app";
inline constexpr const char* kAssetScheme = "asset";

// "scheme://host[:port]" of an address, or empty when it has none.
std::string originOf(const std::string& url);

// The content security policy of every UI page; frames may show `platformUrl`'s origin and its
// subdomains only (none when it is empty).
std::string contentSecurityPolicy(const std::string& platformUrl);

}  // namespace vorena::web
