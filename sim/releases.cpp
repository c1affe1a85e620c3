// The maker's update server: the release description and the archives it names, over HTTPS with
// a certificate made at the first start. Tests choose the offered release through the control
// endpoint; without one the server answers 204 (no update).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "sim/context.hpp"

namespace vorena::sim {

namespace {

// An archive served from a file, or made up of `filler` zero bytes (an oversized download costs
// no disk), sent with its length or chunked without one.
struct Archive {
  std::filesystem::path file;
  std::uint64_t filler = 0;
  bool chunked = false;
};

struct Offer {
  std::mutex mutex;
  int status = 204;
  Json description;                      // served as it stands, archive addresses filled in
  std::map<std::string, Archive> archives;  // by served name
};

void sendFiller(httplib::Response& res, std::uint64_t size, bool chunked) {
  auto provide = [size](size_t offset, httplib::DataSink& sink) {
    static const std::string block(64 * 1024, '\0');
    if (offset >= size) {
      if (sink.done) sink.done();
      return true;
    }
    return sink.write(block.data(), std::min<std::uint64_t>(block.size(), size - offset));
  };
  if (chunked) return res.set_chunked_content_provider("application/gzip", provide);
  res.set_content_provider(size, "application/gzip", [provide](size_t offset, size_t, httplib::DataSink& sink) {
    return provide(offset, sink);
  });
}

Offer& offer() {
  static Offer o;
  return o;
}

std::string httpsBase(const httplib::Request& req) {
  return "https://localhost:" + std::to_string(req.local_port);
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TlsFiles ensureTlsFiles(const std::filesystem::path& folder) {
  TlsFiles files{folder / "update-server.crt", folder / "update-server.key"};
  if (std::filesystem::exists(files.certificate) && std::filesystem::exists(files.key)) return files;
  std::filesystem::create_directories(folder);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make the update server's key");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::time(nullptr)));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vorena platform simulator"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // Its own authority: a client trusts it by taking this file as its certificate authority.
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) throw std::runtime_error("cannot sign the update server's certificate");
  // Written under temporary names first: a second simulator starting at once never reads half a file.
  auto write = [](const std::filesystem::path& path, auto&& writer) {
    auto part = path;
    part += ".part" + std::to_string(::getpid());
    FILE* f = std::fopen(part.c_str(), "w");
    if (!f || !writer(f)) throw std::runtime_error("cannot write " + part.string());
    std::fclose(f);
    std::filesystem::rename(part, path);
  };
  write(files.key, [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
  std::filesystem::permissions(files.key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  write(files.certificate, [&](FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
  return files;
}

void registerReleases(httplib::Server& https, Context&) {
  https.Get("/desktop/latest.json", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(offer().mutex);
    if (offer().status == 204) {
      res.status = 204;
      return;
    }
    Json body = offer().description;
    // Archive names become this server's addresses.
    auto fill = [&req](Json& entry) {
      if (!entry.is_object() || !entry.contains("archive")) return;
      entry["url"] = httpsBase(req) + "/desktop/archives/" + entry["archive"].get<std::string>();
      entry.erase("archive");
    };
    fill(body);
    if (body.contains("platforms") && body["platforms"].is_object())
      for (auto& [_, entry] : body["platforms"].items()) fill(entry);
    sendJson(res, offer().status, body);
  });
  https.Get(R"(/desktop/archives/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    Archive archive;
    {
      std::lock_guard lock(offer().mutex);
      auto it = offer().archives.find(req.matches[1].str());
      if (it == offer().archives.end()) return sendMessage(res, 404, "Not found");
      archive = it->second;
    }
    if (archive.filler) return sendFiller(res, archive.filler, archive.chunked);
    std::ifstream in(archive.file, std::ios::binary);
    if (!in) return sendMessage(res, 404, "Not found");
    std::stringstream bytes;
    bytes << in.rdbuf();
    res.set_content(bytes.str(), "application/gzip");
  });
}

// {"status"?: 204 | other, "description"?: release description,
//  "archives"?: {name: file path | {"filler": bytes, "chunked"?: bool}}}.
// In the description an entry (top level or per platform) may give "archive": name instead of
// "url"; the server fills in its own address. {} stops offering anything.
void registerReleaseControl(httplib::Server& http, Context& ctx) {
  http.Post("/__control/release", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (!body.is_object()) return sendMessage(res, 400, "JSON object expected");
    std::lock_guard lock(offer().mutex);
    offer().description = body.value("description", Json());
    offer().status = body.value("status", offer().description.is_null() ? 204 : 200);
    offer().archives.clear();
    if (body.contains("archives") && body["archives"].is_object())
      for (auto& [name, archive] : body["archives"].items()) {
        if (archive.is_string()) offer().archives[name] = {.file = archive.get<std::string>()};
        if (archive.is_object())
          offer().archives[name] = {.filler = archive.value("filler", std::uint64_t{0}), .chunked = archive.value("chunked", false)};
      }
    sendJson(res, 200, Json{{"ok", true}});
  });
}

}  // namespace vorena::sim
