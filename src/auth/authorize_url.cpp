/*
 * Builds the authorization address for the browser and interprets the request that comes back from
 * it. Both directions use libcurl's URL parser to validate and split addresses, while the query
 * text itself is encoded and decoded separately. On the way back, judgeCallback runs
 * callbackQuery, then pickCallbackParams, and compares the state before it lets an error or a code
 * count. Nothing is shared between calls.
 */
#include "auth/authorize_url.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <memory>

#include "auth/profile.hpp"
#include "net/http_client.hpp"
#include "base/text.hpp"

namespace vorena::auth {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// curl_url returns null when it cannot allocate, so callers test the handle before using it.
UrlHandle newUrl() { return UrlHandle(curl_url(), curl_url_cleanup); }

// Copies the part into a std::string and frees libcurl's own buffer. A part the address lacks and
// a failed read both come back as nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  CurlText owned(raw, curl_free);
  return std::string(raw);
}

// Invalid sequences become U+FFFD so that the values can travel as JSON text.
std::string utf8Lossy(std::string_view in) {
  static const std::string replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    // The lead byte announces the sequence length. A stray continuation byte or an impossible lead
    // byte gives 0 and is replaced below.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 0x2;
    if (ok && len > 1) {
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. For C3 A9, 0xC3 gives 3, and (3 << 6) | 0x29 is U+00E9.
      unsigned cp = b & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      static const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms, surrogates and values past U+10FFFF. C0 80, for example, decodes
      // to 0, below the two-byte minimum of 0x80.
      ok = cp >= minimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += replacement;
      // Only one byte is skipped, so a valid character right after a broken sequence survives: E2
      // 82 41 becomes two replacements followed by "A".
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<std::string> buildAuthorizeUrl(const AuthorizeRequest& r) {
  const std::string base = trimTrailingSlashes(r.appUrl) + "/oauth/connect";
  UrlHandle url = newUrl();
  if (!url) return Error{ErrorCode::Failed, "Invalid app URL: analyseur d'adresse indisponible"};
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK)
    return Error{ErrorCode::InvalidArgument, std::string("Invalid app URL: ") + curl_url_strerror(rc)};
  // The parser validates; the query is appended by hand because the parser would rewrite
  // its escapes in lower case.
  const std::string existing = part(url.get(), CURLUPART_QUERY).value_or("");
  const auto fragment = part(url.get(), CURLUPART_FRAGMENT);
  // Query and fragment are cleared so that the address read back ends with the path. Otherwise the
  // "?" added below could land after an existing query or inside a fragment.
  curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto address = part(url.get(), CURLUPART_URL);
  if (!address) return Error{ErrorCode::InvalidArgument, "Invalid app URL: adresse incomplète"};
  std::string full = *address + "?";
  if (!existing.empty()) full += existing + "&";
  full += text::formEncode({{"client_id", r.clientId},
                           {"redirect_uri", r.redirectUri},
                           {"response_type", "code"},
                           {"scope", r.scope},
                           {"state", r.state},
                           {"code_challenge", r.codeChallenge},
                           {"code_challenge_method", "S256"}});
  // The fragment has to come last, because anything after "#" no longer belongs to the query.
  if (fragment) full += "#" + *fragment;
  return full;
}

Result<std::vector<std::pair<std::string, std::string>>> callbackQuery(std::string_view target) {
  const std::string address = "http://localhost" + std::string(target);
  UrlHandle url = newUrl();
  if (!url) return Error{ErrorCode::Failed, "analyseur d'adresse indisponible"};
  // curl_url_set takes a C string and would stop at an embedded NUL, silently judging a shortened
  // address. requestTarget lets such a byte through, so it is refused here.
  if (address.find('\0') != std::string::npos) return Error{ErrorCode::InvalidArgument, curl_url_strerror(CURLUE_MALFORMED_INPUT)};
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); rc != CURLUE_OK)
    return Error{ErrorCode::InvalidArgument, curl_url_strerror(rc)};
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::string query = part(url.get(), CURLUPART_QUERY).value_or("");
  std::size_t start = 0;
  // With `<=` the loop also visits the empty piece after a trailing "&", which is then skipped. An
  // empty query makes one pass and yields no pairs.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view piece(query.data() + start, end - start);
    if (!piece.empty()) {
      // Only the first "=" separates, so "code=a=b" has the value "a=b"; a piece without "=" is a
      // key with an empty value. Decoding comes after splitting, so an escaped "&" or "=" stays
      // inside its value.
      auto eq = piece.find('=');
      std::string_view key = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(utf8Lossy(text::formDecode(key)), utf8Lossy(text::formDecode(value)));
    }
    start = end + 1;
  }
  return pairs;
}

CallbackParams pickCallbackParams(const std::vector<std::pair<std::string, std::string>>& pairs) {
  CallbackParams p;
  for (const auto& [key, value] : pairs) {
    if (key == "state") p.state = value;
    else if (key == "error") p.error = value;
    else if (key == "code") p.code = value;
  }
  return p;
}

CallbackVerdict judgeCallback(std::string_view target, std::string_view expectedState) {
  using Kind = CallbackVerdict::Kind;
  auto pairs = callbackQuery(target);
  if (!pairs) return {Kind::Foreign, {}};
  CallbackParams p = pickCallbackParams(pairs.value());
  // The sizes must match first, because CRYPTO_memcmp reads expectedState.size() bytes from both
  // sides.
  const bool ours = p.state && p.state->size() == expectedState.size() &&
                    CRYPTO_memcmp(p.state->data(), expectedState.data(), expectedState.size()) == 0;
  if (!ours) return {Kind::Foreign, {}};
  // An error wins over a code when the callback carries both.
  if (p.error) return {Kind::Refused, std::move(*p.error)};
  if (!p.code) return {Kind::NoCode, {}};
  return {Kind::Code, std::move(*p.code)};
}

}  // namespace vorena::auth
