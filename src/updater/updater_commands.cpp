/*
 * Checks for, downloads and installs application updates on behalf of the UI, through handlers
 * registered on the router. The handlers share one object holding the settings and the pending
 * work. A check stores the release it found under a new resource id. A download looks that release
 * up, verifies the fetched bytes and either keeps them under the same id for a later install or
 * passes them straight on. Installing therefore needs an earlier check, and bytes that passed the
 * signature check.
 */
#include "updater/updater_commands.hpp"

#include <climits>
#include <map>
#include <mutex>

#include "net/http_client.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"

namespace vorena::updater {

namespace {

using bridge::Json;

#ifdef VORENA_SELF_UPDATE_PACKAGED
// Default used when the settings leave `updatePackagedInstalls` unset.
constexpr bool kUpdatePackagedInstalls = true;
#else
constexpr bool kUpdatePackagedInstalls = false;
#endif

bool isHttps(const std::string& url) { return url.rfind("https://", 0) == 0 && url.size() > 8; }

// Releases found by "check" and archives fetched by "download", by the resource id the UI holds.
class Pending {
 public:
  // Ids start at 1 and grow, so a second check leaves the release behind an earlier id unchanged.
  int add(Release r) {
    std::lock_guard lock(mutex_);
    int rid = ++last_;
    releases_[rid] = std::move(r);
    return rid;
  }
  // Hands out a copy, so the caller can go on to slow network work without holding the lock.
  std::optional<Release> release(int rid) {
    std::lock_guard lock(mutex_);
    auto it = releases_.find(rid);
    if (it == releases_.end()) return std::nullopt;
    return it->second;
  }
  // A repeated download under the same id replaces the earlier bytes.
  void keepArchive(int rid, std::string bytes) {
    std::lock_guard lock(mutex_);
    archives_[rid] = std::move(bytes);
  }
  // Moves the bytes out and forgets them: an install that fails or is declined has used them up,
  // and another needs a new download.
  std::optional<std::string> takeArchive(int rid) {
    std::lock_guard lock(mutex_);
    auto it = archives_.find(rid);
    if (it == archives_.end()) return std::nullopt;
    std::string bytes = std::move(it->second);
    archives_.erase(it);
    return bytes;
  }

 private:
  // Guards the counter and both maps. It is not recursive, so a method holding it must not call
  // another that locks.
  std::mutex mutex_;
  int last_ = 0;
  std::map<int, Release> releases_;
  std::map<int, std::string> archives_;
};

struct Updater {
  UpdaterSettings settings;
  Pending pending;

  // The installer is asked only when packaged installs may not update themselves. With the setting
  // unset and the default false, its answer decides; with the setting true, the result is false at
  // once.
  bool leftToPackageManager() {
    return !settings.updatePackagedInstalls.value_or(kUpdatePackagedInstalls) && settings.installer->packageManaged(settings.place);
  }

  // Passes the result through unchanged, so a handler can wrap a call and still return its failure
  // to the UI.
  template <typename T>
  Result<T> logged(const char* what, Result<T> r) {
    if (!r.ok() && settings.log) settings.log->warn("updater: {} [{}]: {}", what, codeName(r.code()), r.error());
    return r;
  }

  Result<Json> check() {
    if (!isHttps(settings.endpoint))
      return Error{ErrorCode::Forbidden, "the updater endpoint must use HTTPS: " + settings.endpoint};
    net::HttpRequest req;
    req.url = settings.endpoint;
    req.headers = {{"Accept", "application/json"}};
    req.caFile = settings.caFile;
    auto res = net::send(req);
    if (!res) return res.failure();
    auto release = readReleaseAnswer(res.value().status, res.value().body, settings.currentVersion);
    if (!release) return release.failure();
    // No newer release is a success, answered as null and given no id.
    if (!release.value()) return Json(nullptr);
    const Release& r = *release.value();
    Json description = {{"currentVersion", settings.currentVersion},
                        {"version", r.version},
                        {"date", r.pubDate ? Json(*r.pubDate) : Json(nullptr)},
                        {"body", r.notes ? Json(*r.notes) : Json(nullptr)},
                        {"rawJson", r.raw},
                        {"packageManager", leftToPackageManager()}};
    description["rid"] = pending.add(r);
    return description;
  }

  // The archive, verified against the release's signature with the configured key. What the
  // signature says it is must be the advertised release before anything is fetched.
  Result<std::string> download(int rid) {
    auto release = pending.release(rid);
    if (!release) return Error{ErrorCode::NotFound, "no pending update with this resource id"};
    // Tested again here, so a UI that ignores the "packageManager" flag still fetches nothing.
    if (leftToPackageManager())
      return Error{ErrorCode::Unavailable, "La version " + release->version +
                                               " s'installe avec le gestionnaire de paquets du système, qui gère cette installation."};
    if (!isHttps(release->url)) return Error{ErrorCode::Forbidden, "the update archive's address must use HTTPS: " + release->url};
    // With 1.4.0 advertised, a comment signing 1.3.0 stops here, before the archive is requested.
    auto comment = trustedComment(release->signature, settings.pubkey);
    if (!comment) return comment.failure();
    if (Status s = checkSignedStatement(comment.value(), *release, settings.currentVersion); !s) return s.failure();
    net::HttpRequest req;
    req.url = release->url;
    req.timeoutSeconds = 600;
    req.caFile = settings.caFile;
    req.maxBodyBytes = settings.maxArchiveBytes;
    auto res = net::send(req);
    if (!res) return res.failure();
    if (res.value().status < 200 || res.value().status > 299)
      return Error{ErrorCode::Failed, "Download request failed with status: " + std::to_string(res.value().status)};
    // The earlier comment check covers what the signature claims; this one ties that claim to the
    // bytes received.
    if (Status v = verifyMinisign(res.value().body, release->signature, settings.pubkey); !v) return v.failure();
    return std::move(res.value().body);
  }

  // `archive` verified against the signature of release `rid`.
  Result<Json> install(const std::string& archive, int rid) {
    const auto release = pending.release(rid);
    if (!release) return Error{ErrorCode::NotFound, "no pending update with this resource id"};
    auto installed = installArchive(archive, release->signature, settings.place, *settings.installer);
    if (!installed) return installed.failure();
    // Declining is a success value, so `logged` writes no warning for it.
    if (installed.value() == Installed::Declined) {
      if (settings.log) settings.log->info("updater: version {} not installed: the administrator's consent was not given", release->version);
      return Json{{"declined", true}};
    }
    if (settings.log) settings.log->info("updater: version {} installed in {}", release->version, settings.place.folder.string());
    return Json(nullptr);
  }
};

}  // namespace

Status registerUpdaterCommands(bridge::Router& router, UpdaterSettings settings) {
  const std::string& e = settings.endpoint;
  auto scheme = e.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= e.size())
    return Error{ErrorCode::InvalidArgument, "updater: invalid endpoint `" + e + "`: an https address is required"};
  // Must come before `settings` is moved from below, as must the last use of `e`, which refers
  // into it.
  removePreviousFolder(settings.place);

  auto updater = std::make_shared<Updater>();
  updater->settings = std::move(settings);
  using bridge::ArgKind;
  // The handlers declare `rid` within 0 to INT32_MAX, which fits the int read here.
  auto rid = [](const Json& a) { return a["rid"].get<int>(); };
  router.add({.name = "updater.check",
              .handler = [updater](const Json&) { return updater->logged("check", updater->check()); }});
  router.add({.name = "updater.download",
              .args = {{"rid", ArgKind::Integer, 0, INT32_MAX}, {"onEvent", ArgKind::OptionalInteger, 0, INT32_MAX}},
              .handler = [updater, rid](const Json& a) -> bridge::Outcome {
                auto archive = updater->logged("download", updater->download(rid(a)));
                if (!archive) return archive.failure();
                updater->pending.keepArchive(rid(a), std::move(archive.value()));
                return Json(nullptr);
              }});
  router.add({.name = "updater.install",
              .args = {{"rid", ArgKind::Integer, 0, INT32_MAX}},
              .handler = [updater, rid](const Json& a) -> bridge::Outcome {
                auto archive = updater->pending.takeArchive(rid(a));
                if (!archive) return Error{ErrorCode::NotFound, "no downloaded update with this resource id"};
                return updater->logged("install", updater->install(*archive, rid(a)));
              }});
  // The archive goes directly from download to install and is never stored, so "updater.install"
  // cannot pick it up afterwards.
  router.add({.name = "updater.download_and_install",
              .args = {{"rid", ArgKind::Integer, 0, INT32_MAX}, {"onEvent", ArgKind::OptionalInteger, 0, INT32_MAX}},
              .handler = [updater, rid](const Json& a) -> bridge::Outcome {
                auto archive = updater->logged("download", updater->download(rid(a)));
                if (!archive) return archive.failure();
                return updater->logged("install", updater->install(archive.value(), rid(a)));
              }});
  return okStatus();
}

}  // namespace vorena::updater
