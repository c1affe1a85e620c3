/*
 * Decides whether a server's answer describes an update worth offering, and whether a signature's
 * trusted comment vouches for it. readReleaseAnswer() turns the HTTP status and JSON body into a
 * Release, into nothing when there is no newer version, or into an error when the description is
 * malformed. checkSignedStatement() and signedVersion() share checkStatement(), which reads
 * version and platform from the comment; the first also requires the advertised version. The
 * comment is taken as given here, so its signature must be verified beforehand.
 */
#include "updater/release.hpp"

#include <regex>

#include "updater/version.hpp"

namespace vorena::updater {

bool isRfc3339(const std::string& text) {
  static const std::regex form(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  // The pattern admits two or four digits in the groups read here, so stoi() can neither throw nor
  // overflow.
  auto n = [&m](int i) { return std::stoi(m[i].str()); };
  int year = n(1), month = n(2), day = n(3);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // 2024 and 2000 are leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month was checked first because it indexes the table. 2023-02-29 fails against 28,
  // 2024-02-29 passes against 29.
  if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // Second 60 is allowed, for leap seconds.
  if (n(4) > 23 || n(5) > 59 || n(6) > 60) return false;
  // Groups 9 and 10 are unmatched when the offset is "Z", and stoi() would throw on their empty
  // text.
  if (m[9].matched && (n(9) > 23 || n(10) > 59)) return false;
  return true;
}

namespace {

// The signed version, once the comment names it for `platformKey`, as `advertised` when there is
// one, above `currentVersion`.
Result<std::string> checkStatement(const std::string& trustedComment, const std::string* advertised,
                                   const std::string& currentVersion, const std::string& platformKey) {
  constexpr std::string_view kProduct = "vorena-desktop ";
  // The search starts past the prefix, whose own trailing space would otherwise be found. After
  // the prefix, "1.4.0 linux" yields the version "1.4.0" and the platform "linux". Everything
  // behind that space belongs to the platform, so extra text makes the comparison below fail.
  const auto space = trustedComment.find(' ', kProduct.size());
  if (trustedComment.rfind(kProduct, 0) != 0 || space == std::string::npos)
    return Error{ErrorCode::Forbidden, "la signature de la mise à jour ne décrit pas une version de l'application : « " +
                                           trustedComment + " »"};
  std::string version = trustedComment.substr(kProduct.size(), space - kProduct.size());
  const std::string platform = trustedComment.substr(space + 1);
  // Compared as text, not as versions. readReleaseAnswer() strips a leading "v" from the
  // advertised version, so the signed one must come without it.
  if (advertised && version != *advertised)
    return Error{ErrorCode::Forbidden, "la mise à jour est signée pour la version « " + version +
                                           " », pas pour la version annoncée " + *advertised};
  if (platform != platformKey)
    return Error{ErrorCode::Forbidden, "la mise à jour est signée pour la plateforme « " + platform + " », pas pour " +
                                           platformKey};
  auto signedAs = parseVersion(version);
  auto running = parseVersion(currentVersion);
  // An equal version is refused too, and so is one that cannot be parsed, on either side.
  if (!signedAs || !running || compareVersions(*signedAs, *running) <= 0)
    return Error{ErrorCode::Forbidden, "la version signée " + version +
                                           " n'est pas plus récente que la version en cours " + currentVersion};
  return version;
}

}  // namespace

Status checkSignedStatement(const std::string& trustedComment, const Release& advertised,
                            const std::string& currentVersion, const std::string& platformKey) {
  auto checked = checkStatement(trustedComment, &advertised.version, currentVersion, platformKey);
  if (!checked) return checked.failure();
  return okStatus();
}

Result<std::string> signedVersion(const std::string& trustedComment, const std::string& currentVersion,
                                  const std::string& platformKey) {
  // Without an advertised version to match, the comment's own version is the answer, still subject
  // to the platform and newer-version checks.
  return checkStatement(trustedComment, nullptr, currentVersion, platformKey);
}

Result<std::optional<Release>> readReleaseAnswer(long status, const std::string& body,
                                                 const std::string& currentVersion,
                                                 const std::string& platformKey) {
  if (status < 200 || status > 299) return Error{ErrorCode::Failed, kStatusFailure};
  // 204 means no update; the body is not looked at.
  if (status == 204) return std::optional<Release>{};

  auto json = nlohmann::json::parse(body, nullptr, false);
  // With exceptions off, a body that does not parse yields a discarded value, which is not an
  // object. On a missing key, operator[] inserts a null, which is not a string, so both cases end
  // here.
  if (!json.is_object() || !json["version"].is_string()) return Error{ErrorCode::Failed, kInvalidRelease};
  Release r;
  r.version = json["version"].get<std::string>();
  // "v1.5.0" becomes "1.5.0"; r.raw keeps the text as the server sent it.
  if (!r.version.empty() && r.version[0] == 'v') r.version.erase(0, 1);
  auto offered = parseVersion(r.version);
  auto running = parseVersion(currentVersion);
  if (!offered || !running) return Error{ErrorCode::Failed, kInvalidRelease};
  // An absent field and a null one are treated alike; a value of another type rejects the whole
  // answer.
  if (json.contains("notes") && !json["notes"].is_null()) {
    if (!json["notes"].is_string()) return Error{ErrorCode::Failed, kInvalidRelease};
    r.notes = json["notes"].get<std::string>();
  }
  if (json.contains("pub_date") && !json["pub_date"].is_null()) {
    if (!json["pub_date"].is_string() || !isRfc3339(json["pub_date"].get<std::string>())) return Error{ErrorCode::Failed, kInvalidRelease};
    r.pubDate = json["pub_date"].get<std::string>();
  }

  // A multi-platform description names each platform; a single-platform one carries the fields itself.
  const nlohmann::json* entry = &json;
  if (json.contains("platforms")) {
    if (!json["platforms"].is_object()) return Error{ErrorCode::Failed, kInvalidRelease};
    auto it = json["platforms"].find(platformKey);
    // A platform that is not listed gives the same error as an entry without a url.
    if (it == json["platforms"].end()) return Error{ErrorCode::Failed, kUrlNotSet};
    if (!it->is_object()) return Error{ErrorCode::Failed, kInvalidRelease};
    entry = &*it;
  }
  auto field = [entry](const char* key) -> std::optional<std::string> {
    auto it = entry->find(key);
    // An empty string counts as missing.
    if (it == entry->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  auto url = field("url");
  if (!url) return Error{ErrorCode::Failed, kUrlNotSet};
  auto signature = field("signature");
  if (!signature) return Error{ErrorCode::Failed, kSignatureNotSet};
  r.url = *url;
  r.signature = *signature;
  // Must come after the last use of `field`: `entry` points into `json`, which is emptied by the
  // move. The url and signature are already copies.
  r.raw = std::move(json);

  // Compared last, so a malformed description is an error even when its version is not newer.
  if (compareVersions(*offered, *running) <= 0) return std::optional<Release>{};
  return std::optional<Release>{std::move(r)};
}

}  // namespace vorena::updater
