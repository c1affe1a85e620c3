/*
 * Decides which URLs a download may name and which addresses it may reach. URLs are reduced by one
 * parser to a normalised origin text, both when the allowed list is built and when a URL is
 * checked, so plain string equality is enough. Addresses are judged separately, by their network
 * kind.
 */
#include "media/media_sources.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/text.hpp"

namespace vorena::media {

namespace {

struct Parts {
  std::string scheme, host, port;
  std::string path;
};

// Gives nothing for a URL without a scheme, since no flag lets libcurl guess one, or for a scheme
// other than http and https.
std::optional<Parts> parse(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&u](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string s = text;
    // libcurl allocates each part, so it is copied and then released here.
    curl_free(text);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // Without this flag a URL with no written port would give no port; with it, https gives 443 and
  // matches an origin that spells it out.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  Parts p{text::asciiLower(*scheme), text::asciiLower(*host), *port, part(CURLUPART_PATH, 0).value_or("/")};
  if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
  return p;
}

std::string originText(const Parts& p) { return p.scheme + "://" + p.host + ":" + p.port; }

}  // namespace

std::optional<std::string> originOf(const std::string& url) {
  auto p = parse(url);
  if (!p) return std::nullopt;
  return originText(*p);
}

std::optional<std::string> hostOf(const std::string& url) {
  auto p = parse(url);
  if (!p) return std::nullopt;
  return p->host;
}

bool MediaSources::admits(const std::string& url) const {
  auto p = parse(url);
  if (!p) return false;
  if (std::find(origins.begin(), origins.end(), originText(*p)) != origins.end()) return true;
  // An ordinary host name has no kind, and an empty optional never equals Loopback, so it is
  // refused here.
  return anyLoopbackOrigin && net::kindOfHost(p->host) == net::AddressKind::Loopback;
}

bool MediaSources::mayConnect(const sockaddr* address) const {
  return net::mayConnect(net::classifyAddress(address), platformKind);
}

MediaSources platformMediaSources(const std::string& apiUrl, const std::string& mediaHosts) {
  MediaSources sources;
  if (auto api = parse(apiUrl)) {
    sources.origins.push_back(originText(*api));
    // Only a literal address or a localhost name has a kind here; with any other API host
    // `platformKind` stays empty.
    if (auto kind = net::kindOfHost(api->host); kind && *kind != net::AddressKind::Public) sources.platformKind = kind;
  }
  std::size_t start = 0;
  // The last entry ends at the text's size, which puts `start` one past it and stops the loop:
  // "a;b" gives starts 0, 2, then 4 against a size of 3.
  while (start <= mediaHosts.size()) {
    const std::size_t end = std::min(mediaHosts.find_first_of(";,", start), mediaHosts.size());
    const std::string entry = text::trimSpace(mediaHosts.substr(start, end - start));
    start = end + 1;
    // An origin only: a path would suggest a limit that origins do not keep.
    auto p = entry.empty() ? std::nullopt : parse(entry);
    // The parsed parts leave out query, fragment and user name, so those are looked for in the raw
    // entry.
    if (p && p->scheme == "https" && p->path == "/" && entry.find_first_of("?#@") == std::string::npos)
      sources.origins.push_back(originText(*p));
  }
  return sources;
}

// `origins` stays empty, so admission rests on the loopback flag alone.
MediaSources everyLoopbackOrigin() {
  MediaSources sources;
  sources.anyLoopbackOrigin = true;
  sources.platformKind = net::AddressKind::Loopback;
  return sources;
}

}  // namespace vorena::media
