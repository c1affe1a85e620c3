/*
 * Checks the media cache end to end: downloads travel over real sockets to loopback HTTP servers,
 * and the error texts, returned paths, files on disk and request logs are compared with what is
 * expected. The fixture registers the media commands on a router over a fresh data directory;
 * tests go through that router, or call media::cacheRemoteMedia directly when they need a list of
 * sources of their own. Routes have to be set before a server is started, because its thread reads
 * the route map without a lock. A refusal is usually proved twice, by its text and by a server log
 * that did not grow. The MediaSources tests need neither server nor directory: they check how
 * settings become origins and which URLs those origins admit.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "host_fixture.hpp"
#include "media/media_commands.hpp"
#include "media/media_cache.hpp"
#include "media/media_sources.hpp"
#include "net/address_kind.hpp"

using namespace vorena;
using vorena::bridge::Json;
namespace fs = std::filesystem;

namespace {

// 20 × 1024 × 1024 bytes, the limit that the refusal text calls 20 Mo. It is inclusive: a body of
// exactly this size is stored, one byte more is refused.
constexpr std::size_t kLimit = 20971520;

// send() may take only part of the data, so the loop resumes at the first unsent byte.
// MSG_NOSIGNAL turns a client that hung up into a false return; without it SIGPIPE would end the
// whole test process, and the size tests do make the client hang up early.
bool sendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The headers argument is either empty or ends each of its lines with CRLF, since Content-Length
// is appended straight after it. The announced close matches the server, which serves one request
// per connection.
std::string answer(const std::string& statusLine, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A loopback HTTP server written on bare sockets, because the cases need what a library server
// will not send: no Content-Type at all, a length announced but no body, raw header bytes.
class RawServer {
 public:
  using Handler = std::function<void(int fd)>;

  void route(const std::string& path, Handler h) { routes_[path] = std::move(h); }
  // The text is captured by value, so the handler can still send it after the caller's temporary
  // string is gone.
  void reply(const std::string& path, const std::string& text) {
    route(path, [text](int fd) { sendAll(fd, text); });
  }

  // Bound at once, so that its address is known before the routes are set; answers from start().
  RawServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed, so sin_port stays 0 and the kernel picks a free port. Several servers can then live
    // side by side in one test.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0)
      throw std::runtime_error("loopback server unavailable");
    // Reads back the port the kernel chose; bind does not write it into the structure it was
    // given.
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  // Called at most once per server: assigning over a thread that is still joinable terminates the
  // process. Connections made before this call wait in the listen queue.
  void start() { thread_ = std::thread([this] { loop(); }); }
  ~RawServer() {
    ::shutdown(listen_, SHUT_RDWR);
    // The shutdown above makes a blocked accept4 fail, which ends loop() and lets this join
    // return; a server that was not started has no thread to join. The socket is closed only
    // afterwards, so the loop cannot be accepting on a descriptor number already given to
    // something else.
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy taken under the lock, as the server thread may be appending. A request is
  // logged before its answer is sent, so a client that holds an answer is sure to find its request
  // here.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Serves one connection at a time on a single thread: a handler that blocks delays those that
  // follow, and the destructor's join waits for it. The handler writes to the descriptor but
  // leaves closing it to the loop.
  void loop() {
    for (;;) {
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Five seconds for each receive or send, so that a silent client cannot hold the thread, and
      // the join at the end of the test, forever.
      timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      std::string head;
      char buf[4096];
      // Stops at the blank line that ends the headers. A client that closes or stalls before that
      // leaves a partial or empty head, which is logged all the same, so even a bare connection
      // shows up in requests().
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      auto sp1 = head.find(' ');
      // For "GET /img.png?v=2 HTTP/1.1", sp1 is 3 and sp2 is 16, so the target is the 12
      // characters from index 4 and the path, cut at the question mark, is "/img.png". Without a
      // space the target is empty, which no test routes, and the answer is the 404.
      auto sp2 = head.find(' ', sp1 + 1);
      std::string target = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
      std::string path = target.substr(0, target.find('?'));
      if (auto r = routes_.find(path); r != routes_.end()) r->second(fd);
      else sendAll(fd, answer("404 Not Found", "", "absent"));
      ::close(fd);
    }
  }

  // Keyed by the exact path without its query, capitals significant: /img.png and /IMG.png are two
  // routes, while /img.png?v=2 and /img.png?v=3 share one.
  std::map<std::string, Handler> routes_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Guards requests_ alone. Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Works out the expected file name directly with OpenSSL, so the tests do not borrow the name from
// the code they check.
std::string sha256Hex(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  char out[3];
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    // Two digits per byte, leading zero kept (10 gives "0a"), which makes 64 characters in all;
    // the third byte of the buffer holds the terminator.
    std::snprintf(out, sizeof out, "%02x", d[i]);
    hex += out;
  }
  return hex;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// fails when the file is missing.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the missing parent folders first. The stream is a temporary, closed at the end of its
// statement, so the bytes are written out before the function returns.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Returns the entries at every depth, folders included. An empty result for root() therefore means
// that not even the products folder was made. A directory that does not exist also gives an empty
// list.
std::vector<fs::path> filesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
  return out;
}

// The media commands registered exactly as the host does, over a data directory of their own.
struct MediaCache : ::testing::Test {
  fs::path dataDir = test::freshTempDir("media-data");
  // A second directory beside the data directory, where the removal tests put a file that must
  // survive.
  fs::path outside = test::freshTempDir("media-outside");
  // Counts calls to the default resolver only; a test that installs its own stops the count.
  // Atomic because the router is given worker pools, which may run a command off the test's
  // thread.
  std::atomic<int> resolved{0};
  std::function<Result<fs::path>()> resolver = [this]() -> Result<fs::path> {
    ++resolved;
    return dataDir;
  };
  // Declared before the router, so the pools exist when it is built and are destroyed after it.
  bridge::WorkerPool blocking{2}, runtime{1};
  // The last argument runs a job at once on the thread that hands it over, as there is no event
  // loop here to post it to.
  bridge::Router router{blocking, runtime, [](std::function<void()> job) { job(); }};
  RawServer server;

  // The expected layout is spelled out here rather than asked of the media code, so a change of
  // location makes the tests fail.
  fs::path root() const { return dataDir / "vorena" / "media"; }
  fs::path products() const { return root() / "products"; }

  // The images come from the platform, here the server on the loopback.
  void SetUp() override {
    // The lambda reads the resolver member at each call instead of copying it, which is what lets
    // a test replace the resolver after registration. The server's URL is usable already, since
    // its constructor has bound the port.
    media::registerMediaCommands(router, [this] { return resolver(); }, media::platformMediaSources(server.url(), ""));
  }
  void TearDown() override {
    fs::remove_all(dataDir);
    fs::remove_all(outside);
  }

  // Makes the router's callback look synchronous by waiting on a future; the promise can live on
  // the stack because of that wait. The callback has to come exactly once: without it the test
  // hangs, and a second set_value would throw.
  bridge::Outcome call(const std::string& name, const Json& args) {
    std::promise<bridge::Outcome> p;
    router.call(name, args, [&p](bridge::Outcome o) { p.set_value(std::move(o)); });
    return p.get_future().get();
  }
  bridge::Outcome cache(const std::string& url) { return call("cache_remote_media", {{"url", url}}); }
  bridge::Outcome remove(const std::vector<std::string>& paths) { return call("remove_cached_media", {{"paths", paths}}); }
};

TEST_F(MediaCache, NonHttpSchemesAndNonUrlsAreRefusedWithoutNetwork) {
  server.reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "png"));
  server.start();
  const std::string hostPort = server.url().substr(std::string("http://").size());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ftp://" + hostPort + "/a.png", "Le média doit utiliser HTTP ou HTTPS"},
      {"file:///etc/hostname", "Le média doit utiliser HTTP ou HTTPS"},
      {"not a url", "URL média invalide"},
      {"", "URL média invalide"},
      {"/relative/a.png", "URL média invalide"},
  };
  for (const auto& [url, expected] : cases) {
    auto o = cache(url);
    ASSERT_FALSE(o.ok()) << url;
    EXPECT_EQ(o.error(), expected) << url;
  }
  // Together these three checks fix the order of work: the URL is refused before any request,
  // before the data directory is asked for, and before a folder is created.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(resolved.load(), 0);
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(MediaCache, ContentTypeDecidesTheExtensionOrTheRefusal) {
  struct Case {
    std::string path, headerLine, ext, error;
  };
  // An error text marks a case to be refused. Type matching ignores capitals, parameters and the
  // blanks around them, while the refusal quotes the header as it came. A value holding non-ASCII
  // bytes is quoted as empty, just like a missing header.
  const std::vector<Case> cases = {
      {"/jpeg-charset", "Content-Type: image/JPEG; charset=binary\r\n", "jpg", ""},
      {"/jpg", "Content-Type: image/jpg\r\n", "jpg", ""},
      {"/png", "Content-Type: image/png\r\n", "png", ""},
      {"/gif-upper", "Content-Type: IMAGE/GIF\r\n", "gif", ""},
      {"/webp-spaced", "Content-Type: image/webp ; q=1\r\n", "webp", ""},
      {"/avif", "Content-Type: image/avif\r\n", "avif", ""},
      {"/bmp", "Content-Type: image/bmp\r\n", "bmp", ""},
      {"/svg", "Content-Type: image/svg+xml\r\n", "", "Type de média non pris en charge: image/svg+xml"},
      {"/html", "Content-Type: text/html; charset=utf-8\r\n", "", "Type de média non pris en charge: text/html; charset=utf-8"},
      {"/none", "", "", "Type de média non pris en charge: "},
      {"/empty", "Content-Type: \r\n", "", "Type de média non pris en charge: "},
      {"/non-ascii", "Content-Type: image/png\xC3\xA9\r\n", "", "Type de média non pris en charge: "},
  };
  // Each body names its own path, so a file filled with another answer's bytes would be noticed.
  for (const auto& c : cases) server.reply(c.path, answer("200 OK", c.headerLine, "bytes of " + c.path));
  server.start();
  for (const auto& c : cases) {
    const std::string url = server.url() + c.path;
    auto o = cache(url);
    if (!c.error.empty()) {
      ASSERT_FALSE(o.ok()) << c.path;
      EXPECT_EQ(o.error(), c.error);
      continue;
    }
    ASSERT_TRUE(o.ok()) << c.path << ": " << o.error();
    const Json& r = o.value();
    // The name is the hash of the whole URL text; the extension comes from the answer's type, as
    // none of these URLs has one.
    const fs::path expected = products() / (sha256Hex(url) + "." + c.ext);
    EXPECT_EQ(r["localPath"], expected.string());
    // The header value as received, parameters and capitals kept.
    std::string value = c.headerLine.substr(std::string("Content-Type: ").size());
    // Cuts the final CRLF: the webp line leaves "image/webp ; q=1", inner blank included.
    value.erase(value.size() - 2);
    EXPECT_EQ(r["mimeType"], value);
    EXPECT_EQ(r["byteSize"], ("bytes of " + c.path).size());
    EXPECT_EQ(readFile(expected), "bytes of " + c.path);
    // Downloads pass through a ".part" file next to the final one; none may remain after a
    // success.
    EXPECT_FALSE(fs::exists(expected.string() + ".part"));
  }
  // Only the accepted answers left files, all final.
  EXPECT_EQ(filesUnder(products()).size(), 7u);
}

TEST_F(MediaCache, RequestCarriesTheUserAgentAndFollowsRedirects) {
  server.reply("/moved", answer("302 Found", "Location: /target.png\r\n", ""));
  server.reply("/target.png", answer("200 OK", "Content-Type: image/png\r\n", "target"));
  server.start();
  const std::string url = server.url() + "/moved";
  auto o = cache(url);
  ASSERT_TRUE(o.ok()) << o.error();
  // Named after the URL asked for, not the one answered.
  EXPECT_EQ(o.value()["localPath"], (products() / (sha256Hex(url) + ".png")).string());
  // One entry for the redirect and one for its target, so the header checks below cover both hops.
  // Searching for "Accept" anywhere in the head rules out Accept-Encoding and the like as well.
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.rfind("GET ", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nUser-Agent: Vorena-Desktop/0.0\r\n"), std::string::npos) << r;
    EXPECT_EQ(r.find("Accept"), std::string::npos) << r;
  }
}

// "Média refusé: <origin> n'est ni la plateforme ni un hôte média autorisé", as the host says it.
std::string offListText(const std::string& origin) {
  return "Média refusé: " + origin + " n'est ni la plateforme ni un hôte média autorisé";
}

TEST_F(MediaCache, OnlyThePlatformIsAskedForImages) {
  RawServer elsewhere;
  // Both servers offer the same valid image at the same path, so only the origin can explain a
  // refusal.
  for (auto* s : {&server, &elsewhere}) s->reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "a"));
  server.start();
  elsewhere.start();
  ASSERT_TRUE(cache(server.url() + "/a.png").ok());
  const std::string other = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  struct Case {
    std::string url, error;
  };
  // The first three cases differ from the platform in one part each: port, host name, scheme.
  // "localhost" is refused although it may reach the same server, because names are compared and
  // not resolved. The last shows that the text spells out the default port, as ":80".
  for (const auto& [url, error] : {Case{other + "/a.png", offListText(other)},
                                   Case{"http://localhost:" + std::to_string(server.port()) + "/a.png",
                                        offListText("http://localhost:" + std::to_string(server.port()))},
                                   Case{"https://127.0.0.1:" + std::to_string(server.port()) + "/a.png",
                                        offListText("https://127.0.0.1:" + std::to_string(server.port()))},
                                   Case{"http://192.168.1.1/cgi-bin/admin?action=reboot", offListText("http://192.168.1.1:80")}}) {
    auto o = cache(url);
    ASSERT_FALSE(o.ok()) << url;
    EXPECT_EQ(o.error(), error);
    EXPECT_EQ(o.code(), ErrorCode::Forbidden);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  // Still the single request of the accepted download: the localhost and https cases name this
  // server's port and would have added entries had they connected.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(filesUnder(products()).size(), 1u);
}

TEST_F(MediaCache, RedirectsAreFollowedWithinThePlatformAndTheMediaHostsOnly) {
  RawServer mediaHost, elsewhere;
  const std::string other = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  server.reply("/to-media", answer("302 Found", "Location: " + mediaHost.url() + "/b.png\r\n", ""));
  server.reply("/to-elsewhere", answer("301 Moved Permanently", "Location: " + other + "/a.png\r\n", "moved"));
  server.reply("/to-router", answer("307 Temporary Redirect", "Location: http://192.168.1.1/cgi-bin/factory-reset?confirm=1\r\n", ""));
  server.reply("/to-file", answer("302 Found", "Location: file:///etc/passwd\r\n", ""));
  server.reply("/chain", answer("302 Found", "Location: /to-elsewhere\r\n", ""));
  server.reply("/loop", answer("302 Found", "Location: /loop\r\n", ""));
  mediaHost.reply("/b.png", answer("200 OK", "Content-Type: image/png\r\n", "b"));
  elsewhere.reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "a"));
  // Started only once every route is set; the addresses used in the Location headers were known as
  // soon as the servers were constructed.
  for (auto* s : {&server, &mediaHost, &elsewhere}) s->start();
  // The media host as a deployment lists it (the list's own check wants https; this one is plain).
  media::MediaSources sources = media::platformMediaSources(server.url(), "");
  // The fixture's commands were registered with the platform alone, so this test extends its own
  // copy of the sources and passes it to cacheRemoteMedia directly.
  sources.origins.push_back(*media::originOf(mediaHost.url()));

  const std::string url = server.url() + "/to-media";
  auto followed = media::cacheRemoteMedia(url, sources, resolver);
  ASSERT_TRUE(followed.ok()) << followed.error();
  // Named after the first URL, although the bytes came from the media host.
  EXPECT_EQ(followed.value()["localPath"], (products() / (sha256Hex(url) + ".png")).string());
  EXPECT_EQ(readFile(followed.value()["localPath"].get<std::string>()), "b");
  EXPECT_EQ(mediaHost.requests().size(), 1u);

  const std::string redirectText = ", qui n'est ni la plateforme ni un hôte média autorisé";
  struct Case {
    std::string path, error;
  };
  // "/chain" goes through an admitted hop before the refused one, so each hop has to be checked
  // and not just the first. An http target is reported by its origin, with its path and query left
  // out, whereas the file: target is quoted whole. "/loop" stays on the platform and ends at the
  // count of redirections.
  for (const auto& [path, error] : {Case{"/to-elsewhere", "Média refusé: redirection vers " + other + redirectText},
                                    Case{"/chain", "Média refusé: redirection vers " + other + redirectText},
                                    Case{"/to-router", "Média refusé: redirection vers http://192.168.1.1:80" + redirectText},
                                    Case{"/to-file", "Média refusé: redirection vers file:///etc/passwd" + redirectText},
                                    Case{"/loop", "Téléchargement du média impossible: plus de 10 redirections"}}) {
    auto o = media::cacheRemoteMedia(server.url() + path, sources, resolver);
    ASSERT_FALSE(o.ok()) << path;
    EXPECT_EQ(o.error(), error) << path;
  }
  // A refused hop is never asked for.
  EXPECT_TRUE(elsewhere.requests().empty());
  // The one file is that of the "/to-media" download that succeeded.
  EXPECT_EQ(filesUnder(products()).size(), 1u);
}

// The check is made on the address connected to, whatever the name said: an allowed host whose
// name resolves to the till's machine or its network gets no connection at all.
TEST_F(MediaCache, AnAllowedNameResolvingToTheLocalNetworkGetsNoConnection) {
  server.reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "a"));
  server.start();
  const std::string origin = "http://images.vorena.test:" + std::to_string(server.port());
  media::MediaSources sources = media::platformMediaSources(origin, "");
  // Each entry reads name:port:address and replaces the name lookup, so the test needs no DNS for
  // a name that does not exist.
  sources.pinnedAddresses = {"images.vorena.test:" + std::to_string(server.port()) + ":127.0.0.1"};
  // A platform given by an ordinary name has no kind, and local addresses are then refused. Only a
  // local literal address or localhost sets one, as the settings test below shows.
  ASSERT_FALSE(sources.platformKind.has_value());
  auto refused = media::cacheRemoteMedia(origin + "/a.png", sources, resolver);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Média refusé: l'adresse de images.vorena.test est sur le réseau local");
  EXPECT_EQ(refused.code(), ErrorCode::Forbidden);
  EXPECT_TRUE(server.requests().empty());

  // The same name, the platform declared on the loopback: the pinned address is the one reached.
  sources.platformKind = net::AddressKind::Loopback;
  auto fetched = media::cacheRemoteMedia(origin + "/a.png", sources, resolver);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  ASSERT_EQ(server.requests().size(), 1u);
  // Pinning changes the address connected to, not the request: the Host header still carries the
  // name.
  EXPECT_NE(server.requests()[0].find("\r\nHost: images.vorena.test:" + std::to_string(server.port()) + "\r\n"), std::string::npos);

  // Addresses of every local kind, never connected to for a platform on the internet.
  for (const std::string address : {"10.0.0.1", "172.16.5.4", "192.168.1.1", "100.64.0.1", "169.254.169.254", "0.0.0.0",
                                    "[::ffff:192.168.1.1]", "[::ffff:127.0.0.1]", "[fd00::1]", "[fe80::1]", "[::]"}) {
    SCOPED_TRACE(address);
    media::MediaSources media = media::platformMediaSources("https://api.vorena.test", "https://cdn.vorena.test");
    // 443 is the https default, which the URL leaves out. Brackets keep the colons of an IPv6
    // address apart from those separating the fields. The ::ffff: cases are IPv4 addresses in IPv6
    // form and have to be judged by the IPv4 address inside.
    media.pinnedAddresses = {"cdn.vorena.test:443:" + address};
    auto o = media::cacheRemoteMedia("https://cdn.vorena.test/a.png", media, resolver);
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error(), "Média refusé: l'adresse de cdn.vorena.test est sur le réseau local");
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

// The simulator of the platform lives on localhost: its images still come.
TEST_F(MediaCache, APlatformOnLocalhostGetsItsImages) {
  server.reply("/moved", answer("302 Found", "Location: /a.png\r\n", ""));
  server.reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "a"));
  server.start();
  const std::string api = "http://localhost:" + std::to_string(server.port());
  const media::MediaSources sources = media::platformMediaSources(api, "");
  // This kind, deduced from the name localhost, is what allows the connection to a loopback
  // address that the previous test sees refused.
  EXPECT_EQ(sources.platformKind, net::AddressKind::Loopback);
  auto o = media::cacheRemoteMedia(api + "/moved", sources, resolver);
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(readFile(o.value()["localPath"].get<std::string>()), "a");
}

TEST(MediaSources, TheDeploymentSettingsGiveTheOrigins) {
  struct Case {
    std::string api, hosts;
    std::vector<std::string> origins;
    std::optional<net::AddressKind> platformKind;
  };
  const std::vector<Case> cases = {
      {"http://localhost:3110", "", {"http://localhost:3110"}, net::AddressKind::Loopback},
      {"https://API.Vorena.fr/v1/", "", {"https://api.vorena.fr:443"}, std::nullopt},
      {"http://192.168.1.20:8080/api", "", {"http://192.168.1.20:8080"}, net::AddressKind::Private},
      {"http://[::1]:3110", "", {"http://[::1]:3110"}, net::AddressKind::Loopback},
      {"https://api.vorena.fr", " https://cdn.vorena.fr ; https://img.example.com:8443/,https://media.example.com",
       {"https://api.vorena.fr:443", "https://cdn.vorena.fr:443", "https://img.example.com:8443", "https://media.example.com:443"},
       std::nullopt},
      // Not https origins: left out.
      {"https://api.vorena.fr", "http://plain.example.com;https://x.example.com/images;not a url;https://u@h.example.com;;ftp://f.example.com",
       {"https://api.vorena.fr:443"}, std::nullopt},
      {"not a url", "", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api + " | " + c.hosts);
    const auto sources = media::platformMediaSources(c.api, c.hosts);
    EXPECT_EQ(sources.origins, c.origins);
    EXPECT_EQ(sources.platformKind, c.platformKind);
    // No deployment setting may switch on the wide loopback permission that the tests obtain from
    // everyLoopbackOrigin().
    EXPECT_FALSE(sources.anyLoopbackOrigin);
  }
}

TEST(MediaSources, AURLIsAdmittedByItsExactOrigin) {
  const auto sources = media::platformMediaSources("https://api.vorena.fr/v1", "https://cdn.vorena.fr");
  // Scheme and host compare without regard to capitals, an explicit :443 equals an omitted one,
  // and the path may be missing.
  for (const char* yes : {"https://api.vorena.fr/media/a.png", "HTTPS://CDN.Vorena.FR:443/a.png?v=2", "https://cdn.vorena.fr"})
    EXPECT_TRUE(sources.admits(yes)) << yes;
  // The admitted name must be the whole host. In the refused URLs it may be only the start of a
  // longer host, part of the query, or a user name before the @, where the real host is
  // example.com.
  for (const char* no : {"http://cdn.vorena.fr/a.png", "https://cdn.vorena.fr:8443/a.png", "https://cdn.vorena.fr.example.com/a.png",
                         "https://example.com/?https://cdn.vorena.fr", "https://cdn.vorena.fr@example.com/a.png",
                         "https://vorena.fr/a.png", "ftp://cdn.vorena.fr/a.png", "/media/a.png", ""})
    EXPECT_FALSE(sources.admits(no)) << no;

  const auto tests = media::everyLoopbackOrigin();
  for (const char* yes : {"http://127.0.0.1:5555/a.png", "http://localhost:1/a.png", "https://[::1]:2/a.png", "http://127.9.9.9/a.png"})
    EXPECT_TRUE(tests.admits(yes)) << yes;
  for (const char* no : {"http://10.0.0.1/a.png", "https://example.com/a.png", "http://[::ffff:10.0.0.1]/a.png"})
    EXPECT_FALSE(tests.admits(no)) << no;
}

TEST_F(MediaCache, StatusAndNetworkFailures) {
  // Labelled as valid images, so that the status alone can cause the refusal.
  server.reply("/gone", answer("404 Not Found", "Content-Type: image/png\r\n", "x"));
  server.reply("/broken", answer("500 Internal Server Error", "Content-Type: image/png\r\n", "x"));
  // Promises ten bytes, delivers three, then hangs up.
  server.reply("/short", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc");
  server.start();
  struct Case {
    std::string url, prefix, mustContain;
  };
  // An empty mustContain matches any text, for the cases whose ending depends on the system or the
  // network library.
  const std::vector<Case> cases = {
      {server.url() + "/gone", "Média distant refusé: ", "404"},
      {server.url() + "/broken", "Média distant refusé: ", "500"},
      {server.url() + "/short", "Lecture du média impossible: ", ""},
      {"http://127.0.0.1:1/a.png", "Téléchargement du média impossible: ", ""},
  };
  // A platform whose port nobody listens on, for the last case.
  const media::MediaSources unreachable = media::platformMediaSources("http://127.0.0.1:1", "");
  for (const auto& c : cases) {
    // The last URL needs sources that list it as the platform; through the fixture's commands it
    // would be refused as off the list before any connection was tried. The explicit Outcome gives
    // both branches one type.
    auto o = c.url.rfind(server.url(), 0) == 0 ? cache(c.url) : bridge::Outcome(media::cacheRemoteMedia(c.url, unreachable, resolver));
    ASSERT_FALSE(o.ok()) << c.url;
    EXPECT_EQ(o.error().rfind(c.prefix, 0), 0u) << o.error();
    // The prefix must be followed by a cause, not stand alone.
    EXPECT_GT(o.error().size(), c.prefix.size()) << o.error();
    EXPECT_NE(o.error().find(c.mustContain), std::string::npos) << o.error();
  }
  EXPECT_NE(cache(server.url() + "/gone").error().find(server.url() + "/gone"), std::string::npos);
  EXPECT_TRUE(filesUnder(root()).empty());
}

TEST_F(MediaCache, SizeLimitOnAnnouncedAndReadBodies) {
  const std::string exact(kLimit, 'x');
  // Written by the server's thread and read by the test's, hence atomic.
  std::atomic<std::size_t> chunkedSent{0};
  // Announces one byte too many and then waits for the client to hang up, sending no body:
  // a client that read on would hit the server's receive limit and report another failure.
  server.route("/announced", [](int fd) {
    // 20971521 is kLimit + 1.
    sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 20971521\r\nConnection: close\r\n\r\n");
    char c;
    ::recv(fd, &c, 1, 0);
  });
  server.reply("/exact", answer("200 OK", "Content-Type: image/png\r\n", exact));
  // A chunked answer announces no total, so the limit can only be enforced while reading. Each
  // chunk is 1,000,000 bytes (f4240 in hexadecimal) and 25 are on offer; the limit of 20,971,520
  // is passed during the 21st.
  server.route("/chunked", [&chunkedSent](int fd) {
    if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
    const std::string chunk(1000000, 'y');
    for (int i = 0; i < 25; ++i) {
      if (!sendAll(fd, "f4240\r\n" + chunk + "\r\n")) return;
      // Counts what the socket accepted, which can run ahead of what the client has read. That is
      // why the check further down asks for no more than half the limit.
      chunkedSent += chunk.size();
    }
    sendAll(fd, "0\r\n\r\n");
  });
  server.start();

  for (const char* path : {"/announced", "/chunked"}) {
    const std::string url = server.url() + path;
    auto o = cache(url);
    ASSERT_FALSE(o.ok()) << path;
    EXPECT_EQ(o.error(), "Le média dépasse la limite de 20 Mo") << path;
    EXPECT_TRUE(filesUnder(root()).empty()) << path;
  }
  // The chunked body was really being read when it was refused.
  EXPECT_GT(chunkedSent.load(), kLimit / 2);

  const std::string url = server.url() + "/exact";
  auto o = cache(url);
  ASSERT_TRUE(o.ok()) << o.error();
  EXPECT_EQ(o.value()["byteSize"], kLimit);
  EXPECT_EQ(fs::file_size(o.value()["localPath"].get<std::string>()), kLimit);
}

TEST_F(MediaCache, OneUrlTextOneFile) {
  std::atomic<int> version{0};
  // Every answer has a new body, "v1", "v2" and so on, so the file's content tells which download
  // wrote it.
  auto serve = [&version](int fd) {
    sendAll(fd, answer("200 OK", "Content-Type: image/png\r\n", "v" + std::to_string(++version)));
  };
  server.route("/img.png", serve);
  server.route("/IMG.png", serve);
  server.start();
  const std::string base = server.url() + "/img.png";
  auto first = cache(base);
  auto again = cache(base);
  ASSERT_TRUE(first.ok() && again.ok());
  const std::string path = first.value()["localPath"].get<std::string>();
  EXPECT_EQ(again.value()["localPath"], path);
  // A URL already cached is downloaded again, not served from disk.
  EXPECT_EQ(readFile(path), "v2");  // the new bytes replace the old ones

  std::set<std::string> paths = {path};
  for (const std::string& other : {server.url() + "/IMG.png", base + "?v=2", base + "?v=3"}) {
    auto o = cache(other);
    ASSERT_TRUE(o.ok()) << other << ": " << o.error();
    // insert() reports false for a path already in the set, so each variant must have a file of
    // its own, even where only capitals or the query differ.
    EXPECT_TRUE(paths.insert(o.value()["localPath"].get<std::string>()).second) << other;
  }
  EXPECT_EQ(filesUnder(products()).size(), 4u);
}

// Whatever the process's umask: folders 0700, files 0600; neither a media folder nor a part file
// left by an earlier version with wider modes passes its mode on.
TEST_F(MediaCache, FoldersAndFilesAreTheUsersAlone) {
  server.reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "a"));
  server.start();
  const std::string url = server.url() + "/a.png";
  const fs::path final = products() / (sha256Hex(url) + ".png");
  // The mask keeps the permission bits along with setuid, setgid and sticky, so an unexpected
  // special bit would fail the comparison too.
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 07777; };
  // With this mask the usual creation modes would come out as 0755 and 0644, so 0700 and 0600 must
  // be the cache's own doing. The umask belongs to the whole process, so the earlier value is put
  // back after the last download.
  const mode_t previous = ::umask(022);
  auto fresh = cache(url);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  for (const auto& dir : {dataDir / "vorena", root(), products()}) EXPECT_EQ(mode(dir), 0700u) << dir;
  EXPECT_EQ(mode(final), 0600u);

  // Widens the folder and plants a readable part file, so the second download has to tighten both
  // instead of inheriting their modes.
  fs::permissions(products(), fs::perms(0755));
  writeFile(final.string() + ".part", "stale");
  fs::permissions(final.string() + ".part", fs::perms(0644));
  auto again = cache(url);
  ::umask(previous);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(mode(products()), 0700u);
  EXPECT_EQ(mode(final), 0600u);
  // The stale part file was replaced, not appended to: none of its text is left.
  EXPECT_EQ(readFile(final), "a");
}

TEST_F(MediaCache, DataDirectoryFailuresAndDyingJobs) {
  server.reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "a"));
  server.start();
  // Takes effect on the next command, since the registered lambda looks the resolver up each time.
  resolver = []() -> Result<fs::path> { return Error{ErrorCode::NotFound, "pas de dossier"}; };
  EXPECT_EQ(cache(server.url() + "/a.png").error(), "Dossier de données indisponible: pas de dossier");
  // Even an empty list resolves the data directory first, so the failure is reported although
  // there is nothing to delete.
  EXPECT_EQ(remove({}).error(), "Dossier de données indisponible: pas de dossier");

  // An exception thrown inside a command comes back as an ordinary error outcome, worded
  // differently for each command, and the caller is not left waiting.
  resolver = []() -> Result<fs::path> { throw std::runtime_error("panne"); };
  EXPECT_EQ(cache(server.url() + "/a.png").error(), "Tâche média interrompue: panne");
  EXPECT_EQ(remove({}).error(), "Nettoyage média interrompu: panne");

  // A file where the product folder should be.
  resolver = [this]() -> Result<fs::path> { return dataDir; };
  // writeFile creates root() and then a regular file named products, so creating that folder must
  // fail. Only the prefix is compared, as the rest comes from the system.
  writeFile(products(), "not a folder");
  auto o = cache(server.url() + "/a.png");
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error().rfind("Création du cache média impossible: ", 0), 0u) << o.error();
}

TEST_F(MediaCache, MissingListsWhatIsNotARegularFile) {
  const fs::path file = products() / "a.png";
  writeFile(file, "a");
  // Links are followed: this one leads to a regular file and counts as present, while the dangling
  // one and the products folder itself are listed as missing.
  fs::create_symlink(file, products() / "link.png");
  fs::create_symlink(products() / "nowhere.png", products() / "dangling.png");
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{}, {}},
      {{file.string()}, {}},
      {{(products() / "link.png").string()}, {}},
      {{products().string(), (products() / "gone.png").string(), file.string(), (products() / "dangling.png").string()},
       {products().string(), (products() / "gone.png").string(), (products() / "dangling.png").string()}},
      {{"", "relative/nothing"}, {"", "relative/nothing"}},
  };
  for (const auto& [paths, missing] : cases) {
    auto o = call("missing_cached_media", {{"paths", paths}});
    ASSERT_TRUE(o.ok()) << o.error();
    // Missing paths come back in the order given and exactly as written, the empty and the
    // relative one included.
    EXPECT_EQ(o.value(), Json(missing));
  }
}

TEST_F(MediaCache, RemoveBeforeTheCacheExists) {
  // Without a cache folder removal is an error, whereas a missing file inside an existing cache is
  // simply passed over, as the next test shows.
  auto o = remove({(products() / "a.png").string()});
  ASSERT_FALSE(o.ok());
  const std::string prefix = "Cache média indisponible: ";
  EXPECT_EQ(o.error().rfind(prefix, 0), 0u) << o.error();
  EXPECT_GT(o.error().size(), prefix.size());
}

TEST_F(MediaCache, RemoveDeletesInsideTheRootOnlyAndStopsAtTheFirstRefusal) {
  const fs::path a = products() / "a.png", b = products() / "b.png", c = products() / "c.png";
  const fs::path database = outside / "vorena.db";
  // "media-old" begins with "media", so a plain text comparison with the root's path would wrongly
  // take this file as inside.
  const fs::path sibling = dataDir / "vorena" / "media-old" / "x.png";
  // The link sits inside the cache but leads to the database outside; both the link and its target
  // must survive.
  const fs::path linkOut = products() / "out.png";
  const fs::path subdir = products() / "sub";
  struct Case {
    std::string name;
    std::vector<fs::path> paths;
    std::string error;                // empty: success
    std::vector<fs::path> deleted, kept;
  };
  // Paths are handled in order and earlier deletions stand: with {a, database, b}, a is gone, the
  // database is refused and b is not reached. Dot-dot is resolved before judging, so sub/../c.png
  // is products/c.png and is deleted, while ../../media-old/x.png lands outside and is refused.
  const std::vector<Case> cases = {
      {"vanished and present", {products() / "gone.png", a}, "", {a}, {b}},
      {"dangling link skipped", {products() / "dangling.png", a}, "", {a}, {}},
      {"database in the middle", {a, database, b}, "Suppression refusée hors du cache média", {a}, {database, b}},
      {"link pointing outside", {linkOut}, "Suppression refusée hors du cache média", {}, {linkOut, database}},
      {"sibling sharing the prefix", {sibling, a}, "Suppression refusée hors du cache média", {}, {sibling, a}},
      {"dot-dot escape", {products() / ".." / ".." / "media-old" / "x.png"}, "Suppression refusée hors du cache média", {}, {sibling}},
      {"through dot-dot inside", {products() / "sub" / ".." / "c.png"}, "", {c}, {}},
      {"a directory", {subdir, a}, "Suppression du média impossible: ", {}, {subdir, a}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Rebuilt for each case, because the cases before it delete some of the same files.
    fs::remove_all(dataDir);
    fs::remove_all(outside);
    for (const auto& f : {a, b, c, database, sibling}) writeFile(f, "bytes");
    fs::create_directories(subdir);
    fs::create_symlink(database, linkOut);
    fs::create_symlink(products() / "nowhere.png", products() / "dangling.png");

    std::vector<std::string> args;
    for (const auto& p : k.paths) args.push_back(p.string());
    auto o = remove(args);
    if (k.error.empty()) {
      ASSERT_TRUE(o.ok()) << o.error();
      EXPECT_TRUE(o.value().is_null());
    } else {
      ASSERT_FALSE(o.ok());
      // Compares only the beginning, since the directory case ends with a cause that varies by
      // system.
      EXPECT_EQ(o.error().rfind(k.error, 0), 0u) << o.error();
    }
    // symlink_status looks at the link itself; a plain exists() would follow it and report on the
    // target instead.
    for (const auto& p : k.deleted) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : k.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  }
}

TEST_F(MediaCache, CachedFilesCanBeCheckedAndRemoved) {
  server.reply("/a.png", answer("200 OK", "Content-Type: image/png\r\n", "a"));
  server.start();
  auto o = cache(server.url() + "/a.png");
  ASSERT_TRUE(o.ok()) << o.error();
  const std::string path = o.value()["localPath"].get<std::string>();
  const Json args = {{"paths", Json::array({path})}};
  // The same arguments are used before and after the removal, so the path returned by the download
  // must work unchanged with both other commands.
  EXPECT_EQ(call("missing_cached_media", args).value(), Json::array());
  ASSERT_TRUE(remove({path}).ok());
  EXPECT_EQ(call("missing_cached_media", args).value(), Json::array({path}));
}

}  // namespace
