#include "media/media_cache.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/system_text.hpp"
#include "base/text.hpp"
#include "net/http_client.hpp"
#include "platform/private_files.hpp"

namespace vorena::media {

namespace fs = std::filesystem;

namespace {

// Shared by the check of the announced length and the count of received bytes, so both give the
// same message.
constexpr const char* kTooLarge = "Le média dépasse la limite de 20 Mo";


// The buffer fits the largest digest and len says how much was filled: 32 bytes here, hence 64 hex
// digits. Failure throws instead of returning a Result.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  return text::hexEncode({reinterpret_cast<const char*>(digest), len});
}

// The scheme in lower case, or nothing when the text is not a URL.
std::optional<std::string> parseScheme(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return std::nullopt;
  std::string s = text::asciiLower(scheme);
  curl_free(scheme);
  return s;
}

// Downloads may start on several threads at once; call_once makes the others wait until the first
// has finished the global setup.
void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one download. Checks run once the final response's headers are complete, so an
// oversized or unwanted answer is refused before any of its body is read.
struct Download {
  CURL* handle = nullptr;
  const MediaSources* sources = nullptr;
  std::string url;
  // Headers of the response being received (reset at each status line: redirects, 1xx).
  MediaResponseHead head;
  bool headersDone = false;  // the final response's headers were all seen
  bool redirected = false;   // this hop answered a redirect: its body is not the image
  bool localRefused = false;  // a connection to a local address was refused
  std::string mimeType;
  std::string extension;
  std::string body;
  std::optional<Error> refusal;  // why the transfer was stopped on purpose
};

// Accepts tab and 0x20 to 0x7e. One byte of an accented UTF-8 letter is enough to fail; an empty
// string passes.
bool visibleAscii(const std::string& v) {
  return std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// Returns false when the transfer must stop.
bool checkFinalResponse(Download& d) {
  d.headersDone = true;
  long status = 0;
  curl_easy_getinfo(d.handle, CURLINFO_RESPONSE_CODE, &status);
  MediaHeadVerdict verdict = judgeMediaHead(status, d.head, d.url);
  d.mimeType = std::move(verdict.mimeType);
  d.extension = std::move(verdict.extension);
  d.refusal = std::move(verdict.refusal);
  return !d.refusal;
}

size_t onHeader(char* data, size_t size, size_t count, void* target) {
  auto& d = *static_cast<Download*>(target);
  const size_t n = size * count;
  std::string line(data, n);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(d.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n;         // an interim answer
    if (status >= 300 && status < 400 && d.head.hasLocation) {
      d.redirected = true;  // followed by download(), once its target is checked
      return n;
    }
    return checkFinalResponse(d) ? n : 0;
  }
  d.head.take(line);
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* target) {
  auto& d = *static_cast<Download*>(target);
  const size_t n = size * count;
  if (d.redirected) return n;
  // Never hold more than the limit: stop the transfer as soon as it is exceeded.
  if (d.body.size() + n > kMaxMediaBytes) {
    d.refusal = Error{ErrorCode::Forbidden, kTooLarge};
    return 0;
  }
  d.body.append(data, n);
  return n;
}

// Checked on the address actually connected to, after every resolution: a name that resolves
// to the local network, first or on a later lookup, gets no connection.
curl_socket_t openSocket(void* target, curlsocktype purpose, curl_sockaddr* address) {
  auto& d = *static_cast<Download*>(target);
  if (purpose != CURLSOCKTYPE_IPCXN || !d.sources->mayConnect(&address->addr)) {
    d.localRefused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

constexpr long kMaxRedirects = 10;

Result<Download> download(const std::string& url, const MediaSources& sources) {
  curlGlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error{ErrorCode::Failed, "Client média indisponible: libcurl indisponible"};
  Download d;
  d.handle = curl.get();
  d.sources = &sources;
  d.url = url;
  CURL* h = curl.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  // Each hop is checked before it is asked for: libcurl follows none on its own.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A proxy would be the address connected to, and would reach the local network for us.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &d);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> pinned(nullptr, curl_slist_free_all);
  for (const auto& entry : sources.pinnedAddresses) pinned.reset(curl_slist_append(pinned.release(), entry.c_str()));
  if (pinned) curl_easy_setopt(h, CURLOPT_RESOLVE, pinned.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Vorena-Desktop/0.0");
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &d);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
  // A plain GET: drop the Accept header libcurl would add on its own.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, "Accept:"), curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  std::string hop = url;
  for (long redirects = 0;; ++redirects) {
    d.head = MediaResponseHead{};
    d.redirected = false;
    d.localRefused = false;
    d.body.clear();
    errorBuffer[0] = '\0';
    curl_easy_setopt(h, CURLOPT_URL, hop.c_str());
    CURLcode rc = curl_easy_perform(h);
    if (d.refusal) return *d.refusal;
    if (rc != CURLE_OK) {
      // Another address of the name may have been tried after a refused one: only a connection
      // that failed for the refusal is said to.
      if (d.localRefused && rc == CURLE_COULDNT_CONNECT)
        return Error{ErrorCode::Forbidden, "Média refusé: l'adresse de " + hostOf(hop).value_or(hop) + " est sur le réseau local"};
      long osErrno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
      std::string text = net::transferFailureText(
          rc, osErrno, errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
      return Error{net::transferFailureCode(rc), (d.headersDone ? "Lecture du média impossible: " : "Téléchargement du média impossible: ") + text};
    }
    if (!d.redirected) break;
    char* next = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
      return Error{ErrorCode::Failed, "Téléchargement du média impossible: redirection sans adresse valide"};
    if (!sources.admits(next))
      return Error{ErrorCode::Forbidden, "Média refusé: redirection vers " + originOf(next).value_or(next) +
                                             ", qui n'est ni la plateforme ni un hôte média autorisé"};
    if (redirects == kMaxRedirects)
      return Error{ErrorCode::Failed, "Téléchargement du média impossible: plus de " + std::to_string(kMaxRedirects) + " redirections"};
    hop = next;
  }
  d.handle = nullptr;
  if (!d.headersDone) return Error{ErrorCode::Failed, "Téléchargement du média impossible: réponse incomplète"};
  return d;
}

// Creates or truncates the file and writes every byte. A failure midway can leave a partial file,
// which is why the caller passes a part path and not the final one.
Status writeFile(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd < 0) return Error{errnoCode(errno), systemText(errno)};
  // A part file left by an older version keeps its mode through O_TRUNC.
  if (::fchmod(fd, platform::kPrivateFileMode) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Error{errnoCode(err), systemText(err)};
  }
  size_t done = 0;
  // write may take fewer bytes than asked: if 60 of 100 go through, the next call starts at offset
  // 60 with 40 left. An interrupted call is repeated from the same offset.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Error{errnoCode(err), systemText(err)};
    }
    done += static_cast<size_t>(w);
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(fd) != 0) return Error{errnoCode(errno), systemText(errno)};
  return okStatus();
}

// Component by component, so ".../media-old" is not inside ".../media".
bool isInside(const fs::path& candidate, const fs::path& root) {
  // Compares names as they stand, so both paths must already be canonical; a ".." would count as
  // an ordinary component. A path equal to the root is accepted.
  auto r = root.begin(), c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

}  // namespace

fs::path mediaRoot(const fs::path& dataDir) { return dataDir / "vorena" / "media"; }
// Must stay below mediaRoot, because removal refuses anything outside that root.
fs::path productImageDir(const fs::path& dataDir) { return mediaRoot(dataDir) / "products"; }

void MediaResponseHead::take(const std::string& line) {
  if (line.rfind("HTTP/", 0) == 0) {
    *this = MediaResponseHead{};
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos) return;
  std::string name = text::asciiLower(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  // Leading and trailing blanks around a field value are not part of it.
  auto b = value.find_first_not_of(" \t");
  value = b == std::string::npos ? "" : value.substr(b, value.find_last_not_of(" \t") - b + 1);
  if (name == "content-type" && !contentType) contentType = value;
  else if (name == "content-length") contentLength = value;
  else if (name == "location") hasLocation = true;
}

// Checks status, then announced length, then type, and the first refusal wins. After a refusal for
// status or length, the type and extension stay empty.
MediaHeadVerdict judgeMediaHead(long status, const MediaResponseHead& head, const std::string& url) {
  MediaHeadVerdict v;
  if (status < 200 || status > 299) {
    const ErrorCode code = status == 404 || status == 410 ? ErrorCode::NotFound : ErrorCode::Failed;
    v.refusal = Error{code, "Média distant refusé: HTTP status " + std::to_string(status) + " for url (" + url + ")"};
    return v;
  }
  if (head.contentLength) {
    const std::string& n = *head.contentLength;
    // A length that is empty or not purely digits is ignored here, leaving the limit to onBody. As
    // for numbers, 20971520 passes and 20971521 is refused.
    bool digits = !n.empty() && std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); });
    // Any length of more than eight digits is over the limit, and cannot overflow below.
    if (digits && (n.size() > 8 || std::stoull(n) > kMaxMediaBytes)) {
      v.refusal = Error{ErrorCode::Forbidden, kTooLarge};
      return v;
    }
  }
  // A type with unprintable bytes is treated like a missing one: it becomes empty, matches no
  // extension and is refused below.
  v.mimeType = head.contentType && visibleAscii(*head.contentType) ? *head.contentType : "";
  v.extension = extensionForContentType(v.mimeType);
  if (v.extension.empty()) v.refusal = Error{ErrorCode::Forbidden, "Type de média non pris en charge: " + v.mimeType};
  return v;
}

std::string extensionForContentType(const std::string& headerValue) {
  std::string type = text::asciiLower(text::trimSpace(headerValue.substr(0, headerValue.find(';'))));
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},   {"image/png", "png"}, {"image/gif", "gif"},
      {"image/webp", "webp"}, {"image/avif", "avif"}, {"image/bmp", "bmp"}};
  for (const auto& [mime, ext] : table)
    if (type == mime) return ext;
  return "";
}

Result<bridge::Json> cacheRemoteMedia(const std::string& url, const MediaSources& sources, const DataDirResolver& dataDir) {
  auto scheme = parseScheme(url);
  if (!scheme) return Error{ErrorCode::InvalidArgument, "URL média invalide"};
  if (*scheme != "http" && *scheme != "https") return Error{ErrorCode::InvalidArgument, "Le média doit utiliser HTTP ou HTTPS"};
  if (!sources.admits(url))
    return Error{ErrorCode::Forbidden,
                 "Média refusé: " + originOf(url).value_or(url) + " n'est ni la plateforme ni un hôte média autorisé"};

  auto fetched = download(url, sources);
  if (!fetched) return fetched.failure();
  Download& d = fetched.value();

  auto data = dataDir();
  if (!data) return Error{data.code(), "Dossier de données indisponible: " + data.error()};
  const fs::path dir = productImageDir(data.value());
  if (Status made = platform::makePrivateDir(dir); !made) return Error{made.code(), "Création du cache média impossible: " + made.error()};

  const fs::path finalPath = dir / (sha256Hex(url) + "." + d.extension);
  const fs::path partPath = fs::path(finalPath.string() + ".part");

  if (auto w = writeFile(partPath, d.body); !w) return Error{w.code(), "Écriture du cache média impossible: " + w.error()};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(finalPath, ec))) {
    if (::unlink(finalPath.c_str()) != 0) return Error{errnoCode(errno), "Remplacement du média impossible: " + systemText(errno)};
  }
  fs::rename(partPath, finalPath, ec);
  if (ec) return Error{errnoCode(ec.value()), "Finalisation du cache média impossible: " + ec.message()};

  bridge::Json out = bridge::Json::object();
  out["localPath"] = finalPath.string();
  out["mimeType"] = d.mimeType;
  out["byteSize"] = static_cast<std::uint64_t>(d.body.size());
  return out;
}

bridge::Json missingCachedMedia(const std::vector<std::string>& paths) {
  bridge::Json missing = bridge::Json::array();
  for (const auto& p : paths) {
    std::error_code ec;
    // A path that cannot be examined yields false and is therefore listed as missing too.
    if (!fs::is_regular_file(fs::path(p), ec)) missing.push_back(p);
  }
  return missing;
}

Result<bridge::Json> removeCachedMedia(const std::vector<std::string>& paths, const DataDirResolver& dataDir) {
  auto data = dataDir();
  if (!data) return Error{data.code(), "Dossier de données indisponible: " + data.error()};
  std::error_code ec;
  // canonical needs an existing folder, so a cache that was never created is an error even for an
  // empty list.
  const fs::path root = fs::canonical(mediaRoot(data.value()), ec);
  if (ec) return Error{errnoCode(ec.value()), "Cache média indisponible: " + ec.message()};
  // Files deleted before a failure stay deleted. A path listed twice is skipped the second time,
  // as it no longer exists.
  for (const auto& p : paths) {
    std::error_code probe;
    // Missing, dangling or not examinable: nothing to delete.
    if (!fs::exists(fs::status(fs::path(p), probe)) || probe) continue;
    // Resolves links and "..", so the check below sees the real location: a link in the cache that
    // points elsewhere is refused.
    const fs::path target = fs::canonical(fs::path(p), ec);
    if (ec) return Error{ErrorCode::InvalidArgument, "Chemin média invalide: " + ec.message()};
    if (!isInside(target, root)) return Error{ErrorCode::Forbidden, "Suppression refusée hors du cache média"};
    // unlink, not remove: only files are deleted, never a directory.
    if (::unlink(target.c_str()) != 0) return Error{errnoCode(errno), "Suppression du média impossible: " + systemText(errno)};
  }
  return bridge::Json(nullptr);
}

}  // namespace vorena::media
