/*
 * Keeps a session as one JSON record spread over several keychain items. Saving shortens the
 * record if needed, cuts it into pieces and writes them, the first one prefixed with
 * "v2:<count>:". Loading reads that count, joins the pieces in order and decodes the result. A
 * record with a missing piece or one that does not decode is deleted and reported as no session,
 * while other keychain failures are passed on and leave the items in place.
 */
#include "auth/session.hpp"

#include <limits>
#include <set>

namespace vorena::auth {

namespace {

// Length in bytes of a UTF-8 character from its first byte: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives
// 4. A stray continuation byte counts as 1, so the cutting loop still moves forward.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Copies just the listed fields, and those only where present. A profile that is not an object
// becomes {}, and so does a company that is not one.
Json trimmedProfile(const Json& user) {
  Json out = Json::object();
  if (!user.is_object()) return out;
  for (const char* key : {"sub", "id", "name", "email", "phone"})
    if (auto it = user.find(key); it != user.end()) out[key] = *it;
  if (auto company = user.find("company"); company != user.end()) {
    Json kept = Json::object();
    if (company->is_object())
      for (const char* key : {"id", "name", "handle", "currency_code"})
        if (auto it = company->find(key); it != company->end()) kept[key] = *it;
    out["company"] = std::move(kept);
  }
  return out;
}

// Decimal digits with an optional leading "+"; nullopt when anything else or too large.
std::optional<std::uint64_t> parseCount(const std::string& text) {
  std::size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
  // Empty text or a lone "+" holds no digit.
  if (i == text.size()) return std::nullopt;
  std::uint64_t n = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With n =
    // 1844674407370955161, digit 5 still fits (the limit is that same n), while digit 6 lowers the
    // limit to …160 and is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The keychain's failure under the text of what it stopped; "Trousseau indisponible" whatever the
// step when it cannot be reached.
Error keychainFailure(const char* what, const Error& cause) {
  if (cause.code == ErrorCode::Unavailable) return Error{ErrorCode::Unavailable, "Trousseau indisponible: " + cause.text};
  return Error{cause.code, what + cause.text};
}

}  // namespace

std::size_t utf16Length(const std::string& utf8) {
  std::size_t units = 0;
  // Continuation bytes (10xxxxxx) are skipped, so each character counts once, at its first byte.
  // "é" (C3 A9) is one unit; a four-byte character is two, a surrogate pair.
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  return units;
}

std::string encodeSession(const StoredSession& s) {
  Json j = Json::object();
  j["access_token"] = s.accessToken;
  j["token_type"] = s.tokenType;
  j["scope"] = s.scope ? Json(*s.scope) : Json();
  j["expires_at"] = s.expiresAt ? Json(*s.expiresAt) : Json();
  j["user"] = s.user;
  // Invalid UTF-8 is replaced by U+FFFD; the default handler would throw here.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<StoredSession> decodeSession(const std::string& text) {
  // The parser keeps one of two repeated keys silently; the record must refuse them.
  std::set<std::string> seen;
  bool repeated = false;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 means the keys of the outermost object; a key repeated inside the user's profile is
    // not looked at.
    if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  // Without exceptions a syntax error, trailing text included, yields a discarded value, tested
  // next.
  Json j = Json::parse(text, watch, /*allow_exceptions=*/false);
  if (j.is_discarded() || repeated || !j.is_object()) return std::nullopt;

  StoredSession s;
  auto token = j.find("access_token");
  auto type = j.find("token_type");
  if (token == j.end() || !token->is_string() || type == j.end() || !type->is_string()) return std::nullopt;
  s.accessToken = token->get<std::string>();
  s.tokenType = type->get<std::string>();
  if (auto it = j.find("scope"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    s.scope = it->get<std::string>();
  }
  if (auto it = j.find("expires_at"); it != j.end() && !it->is_null()) {
    // The parser stores non-negative integers as unsigned, so -5, 1.5 and "5" all refuse the
    // record.
    if (!it->is_number_unsigned()) return std::nullopt;
    s.expiresAt = it->get<std::uint64_t>();
  }
  if (auto it = j.find("user"); it != j.end()) s.user = *it;
  return s;
}

// Tries up to three forms: the full record, one with the trimmed profile, one with a null profile.
// The last is returned whatever its length, as the token and scope are never shortened; save()
// then applies its limit on pieces. A record of 2400 one-unit characters passes untouched and is
// cut into 1013, 1013 and 374.
std::string fitSessionText(const StoredSession& session) {
  std::string text = encodeSession(session);
  if (utf16Length(text) <= kTrimAbove || session.user.is_null()) return text;
  StoredSession smaller = session;
  smaller.user = trimmedProfile(session.user);
  text = encodeSession(smaller);
  if (utf16Length(text) <= kTrimAbove) return text;
  smaller.user = nullptr;
  return encodeSession(smaller);
}

std::vector<std::string> cutIntoPieces(const std::string& utf8, std::size_t maxUnits) {
  // Starts with one piece, so empty text gives one empty piece and save() always has a first item
  // to write.
  std::vector<std::string> pieces(1);
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    // The min keeps a character truncated at the end of the text from reaching past it.
    std::size_t len = std::min(sequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    std::size_t charUnits = len == 4 ? 2 : 1;
    // With 1012 units used, a two-unit character would make 1014, so it opens the next piece. The
    // second test lets a character wider than the limit stand alone instead of leaving an empty
    // piece before it.
    if (units + charUnits > maxUnits && units > 0) {
      pieces.emplace_back();
      units = 0;
    }
    pieces.back().append(utf8, i, len);
    units += charUnits;
    i += len;
  }
  return pieces;
}

std::string chunkAccount(std::size_t chunk) {
  return chunk == 0 ? std::string("oauth_session") : "oauth_session." + std::to_string(chunk);
}

Status SessionStore::save(const StoredSession& session) {
  const auto pieces = cutIntoPieces(fitSessionText(session));
  // Checked before the first write, so a session that is too large leaves the stored items as they
  // were.
  if (pieces.size() > kMaxChunks) return Error{ErrorCode::Failed, "Sauvegarde de session impossible: session trop volumineuse"};
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::string secret = k == 0 ? "v2:" + std::to_string(pieces.size()) + ":" + pieces[0] : pieces[k];
    if (Status s = keychain_.write(kKeychainService, chunkAccount(k), secret); !s)
      return keychainFailure("Sauvegarde de session impossible: ", s.failure());
  }
  // Leftovers of a longer session; most are simply absent.
  for (std::size_t k = pieces.size(); k < kMaxChunks; ++k) keychain_.remove(kKeychainService, chunkAccount(k));
  return okStatus();
}

Result<std::optional<StoredSession>> SessionStore::load() {
  Result<std::string> first = keychain_.read(kKeychainService, chunkAccount(0));
  // A missing first item is the ordinary signed-out state, not a failure.
  if (!first && first.code() == ErrorCode::NotFound) return std::optional<StoredSession>{};
  if (!first) return keychainFailure("Lecture de session impossible: ", first.failure());

  std::string text = std::move(first.value());
  // In "v2:3:{…" the second colon is at index 4, so the count is "3" and items 1 and 2 are
  // appended. Text without this prefix goes to the decoder as it is, as a record held in one item.
  // With an unreadable count the prefix stays, the decoder refuses the text and the session is
  // cleared.
  if (text.rfind("v2:", 0) == 0) {
    auto colon = text.find(':', 3);
    std::optional<std::uint64_t> count;
    if (colon != std::string::npos) count = parseCount(text.substr(3, colon - 3));
    if (count) {
      text.erase(0, colon + 1);
      for (std::uint64_t k = 1; k < *count; ++k) {
        Result<std::string> piece = keychain_.read(kKeychainService, chunkAccount(k));
        if (!piece && piece.code() == ErrorCode::NotFound) {
          clear();
          return std::optional<StoredSession>{};
        }
        if (!piece) return keychainFailure("Lecture de session impossible: ", piece.failure());
        text += piece.value();
      }
    }
  }
  auto session = decodeSession(text);
  if (!session) clear();
  return session;
}

Status SessionStore::clear() {
  // The first item goes first and is the only one whose failure is reported: once it is gone,
  // load() finds no session whatever remains. Its absence is no error, so clearing twice succeeds.
  Status first = keychain_.remove(kKeychainService, chunkAccount(0));
  if (!first && first.code() != ErrorCode::NotFound)
    return keychainFailure("Suppression de session impossible: ", first.failure());
  for (std::size_t k = 1; k < kMaxChunks; ++k) keychain_.remove(kKeychainService, chunkAccount(k));
  return okStatus();
}

}  // namespace vorena::auth
