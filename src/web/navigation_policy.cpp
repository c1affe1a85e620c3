#include "web/navigation_policy.hpp"

#include <optional>

#include "web/origins.hpp"
#include "base/text.hpp"

namespace vorena::web {

namespace {

struct Authority {
  std::string scheme, host, port;
};

// Scheme, host and port (the scheme's default when absent) of an address. Addresses carrying
// credentials have none: "https://platform@elsewhere/" must not pass for the platform.
std::optional<Authority> authorityOf(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Authority a{text::asciiLower(url.substr(0, sep)), {}, {}};
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::size_t colon = authority.front() == '[' ? authority.find(':', authority.find(']')) : authority.rfind(':');
  a.host = text::asciiLower(authority.substr(0, colon));
  if (colon != std::string_view::npos) a.port = authority.substr(colon + 1);
  if (a.host.empty() || a.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  if (a.port.empty()) a.port = a.scheme == "https" ? "443" : a.scheme == "http" ? "80" : "";
  return a;
}

bool isWeb(std::string_view url) {
  auto a = authorityOf(url);
  return a && (a->scheme == "http" || a->scheme == "https");
}

}  // namespace

NavigationPolicy::NavigationPolicy(const std::string& platformUrl, const std::string& devUiUrl)
    : appOrigin_(std::string(kAppScheme) + "://" + kAppHost),
      devOrigin_(devUiUrl.empty() ? std::string() : originOf(devUiUrl)) {
  // An address that cannot be split leaves the three fields empty, and isPlatformPage() then
  // refuses every address.
  if (auto platform = authorityOf(platformUrl)) {
    platformScheme_ = platform->scheme;
    platformHost_ = platform->host;
    platformPort_ = platform->port;
  }
}

bool NavigationPolicy::isAppPage(std::string_view url) const {
  std::string origin = originOf(std::string(url));
  // Without a development UI devOrigin_ is empty, and so is the origin of "about:blank"; the first
  // test keeps the two from matching.
  return !origin.empty() && (origin == appOrigin_ || origin == devOrigin_);
}

// The platform's origin and its subdomains, as the frame source of the content security policy.
bool NavigationPolicy::isPlatformPage(std::string_view url) const {
  auto a = authorityOf(url);
  if (!a || platformHost_.empty() || a->scheme != platformScheme_ || a->port != platformPort_) return false;
  // The added dot keeps "badexample.org" from passing for "example.org", and the size test demands
  // at least one character before that dot.
  return a->host == platformHost_ ||
         (a->host.size() > platformHost_.size() + 1 && a->host.ends_with("." + platformHost_));
}

// The empty documents a page writes into (the receipt's print frame) are not navigations away.
bool NavigationPolicy::frameMayShow(std::string_view url) const {
  std::string_view bare = url.substr(0, url.find_first_of("?#"));
  return bare == "about:blank" || bare == "about:srcdoc" || isPlatformPage(url);
}

bool NavigationPolicy::mayShow(FrameKind frame, std::string_view url) const {
  switch (frame) {
    case FrameKind::Main: return isAppPage(url);
    case FrameKind::Sub: return frameMayShow(url);
    case FrameKind::Unknown: return isAppPage(url) || frameMayShow(url);
  }
  return false;
}

NavigationVerdict NavigationPolicy::decide(const NavigationAsk& ask) const {
  switch (ask.stage) {
    case NavigationStage::Response:
      // Whatever is not shown would be saved: nothing is.
      if (ask.attachment || !ask.displayable) return NavigationVerdict::Refuse;
      return mayShow(ask.frame, ask.url) ? NavigationVerdict::Load : NavigationVerdict::Refuse;
    case NavigationStage::NewWindow:
      // A form aimed at another window (or at the top one, from a frame that may not move it)
      // carries its data there: never to the browser.
      return ask.userGesture && ask.trigger != NavigationTrigger::Form && isWeb(ask.url) ? NavigationVerdict::OpenOutside
                                                                                         : NavigationVerdict::Refuse;
    case NavigationStage::Navigation: {
      if (mayShow(ask.frame, ask.url)) return NavigationVerdict::Load;
      // A link the user followed; a form's data, a reload or history never leave for the browser.
      const bool followed = ask.trigger == NavigationTrigger::Link || ask.trigger == NavigationTrigger::Other;
      return ask.userGesture && followed && isWeb(ask.url) ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
    }
  }
  return NavigationVerdict::Refuse;
}

bool isAttachment(std::string_view contentDisposition) {
  std::string_view type = contentDisposition.substr(0, contentDisposition.find(';'));
  auto first = type.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  type = type.substr(first, type.find_last_not_of(" \t") - first + 1);
  return text::asciiLower(type) == "attachment";
}

std::string urlForLog(std::string_view url) {
  constexpr std::size_t kMax = 200;
  std::string_view bare = url.substr(0, url.find_first_of("?#"));
  if (bare.size() <= kMax) return std::string(bare);
  // bare[end] is the first byte left out. If a two-byte character sits at 199 and 200, end moves
  // back to 199 and the whole character goes.
  std::size_t end = kMax;
  while (end > 0 && (static_cast<unsigned char>(bare[end]) & 0xC0) == 0x80) --end;  // not inside a character
  return std::string(bare.substr(0, end)) + "…";
}

}  // namespace vorena::web
