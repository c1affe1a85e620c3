// The HTTP client's body limit against a loopback server sending answers byte for byte: a
// declared length it does not keep, no length at all, chunks.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "net/http_client.hpp"
#include "raw_http.hpp"

using namespace vorena;

namespace {

// Answers every request with the same bytes, then closes the connection.
class CannedServer {
 public:
  // Leaves the port at zero so that the system picks a free one, then reads it back with
  // getsockname. The thread starts last, once the socket listens and the members that serve() uses
  // are set.
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept
    // Joined before the descriptor is closed, so the number cannot be reused for something else
    // while the thread still accepts on it.
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/archive"; }
  bool sentAll() const { return sentAll_; }

 private:
  void serve() {
    for (;;) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string head;
      char buf[1024];
      // Reads up to the blank line that ends the request head. Closing a socket with unread bytes
      // can reset the connection and make the client lose the answer.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      sentAll_ = test::sendBytes(client, answer_);
      ::close(client);
    }
  }

  std::string answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Written by the server's thread and read by the test's, hence atomic.
  std::atomic<bool> sentAll_{false};
  std::thread thread_;
};

// Left open: the caller appends the number and the blank line that ends the head.
const std::string kLength = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: ";
// With no length given, the closing of the connection marks the end of the body.
const std::string kNoLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
const std::string kChunked = "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";

// Chunk sizes are written in hexadecimal: chunk(60) starts with "3c" and chunk(40) with "28". The
// caller adds the final chunk of size 0.
std::string chunk(size_t n) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", n);
  return std::string(size) + "\r\n" + std::string(n, 'c') + "\r\n";
}

struct BodyCase {
  const char* name;
  std::string answer;
  std::uint64_t limit;
  std::optional<size_t> body;  // the size taken; nothing: refused
};
class BodyLimit : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyLimit, TakesABodyUpToTheLimitAndRefusesOneBeyond) {
  const BodyCase& c = GetParam();
  CannedServer server(c.answer);
  // A limit of 0 means no limit, as the case with 5000 bytes shows.
  auto res = net::send({.url = server.url(), .timeoutSeconds = 10, .maxBodyBytes = c.limit});
  if (c.body) {
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res.value().status, 200);
    EXPECT_EQ(res.value().body.size(), *c.body);
    return;
  }
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.code(), ErrorCode::Forbidden) << res.error();
  // The message gives the limit and not the body's size, which is unknown when no length was
  // declared.
  EXPECT_EQ(res.error(), "la réponse dépasse la taille permise de " + std::to_string(c.limit) + " octets");
}

// The limit is inclusive and counts body bytes without the chunk framing: chunks of 60 and 40 make
// 100 and pass, while 60 and 41 make 101 and are refused.
INSTANTIATE_TEST_SUITE_P(
    Answers, BodyLimit,
    ::testing::Values(
        BodyCase{"declared_at_the_limit", kLength + "100\r\n\r\n" + std::string(100, 'd'), 100, 100},
        // Refused on the declared length alone, before any of the body is read.
        BodyCase{"declared_past_the_limit_sending_less", kLength + "1000\r\n\r\n" + std::string(10, 'd'), 100, {}},
        BodyCase{"undeclared_at_the_limit", kNoLength + std::string(100, 'u'), 100, 100},
        BodyCase{"undeclared_past_the_limit", kNoLength + std::string(101, 'u'), 100, {}},
        BodyCase{"chunked_at_the_limit", kChunked + chunk(60) + chunk(40) + "0\r\n\r\n", 100, 100},
        BodyCase{"chunked_past_the_limit", kChunked + chunk(60) + chunk(41) + "0\r\n\r\n", 100, {}},
        BodyCase{"no_limit", kNoLength + std::string(5000, 'u'), 0, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

// Past the limit the transfer stops: the server cannot send the rest.
TEST(BodyLimit, AnUndeclaredBodyPastTheLimitEndsTheTransfer) {
  // 32 MiB, far more than loopback socket buffers usually hold, so the server cannot finish
  // sending into them once the client has stopped reading after little more than 1024 bytes.
  CannedServer server(kNoLength + std::string(32u << 20, 'u'));
  auto res = net::send({.url = server.url(), .timeoutSeconds = 30, .maxBodyBytes = 1024});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.code(), ErrorCode::Forbidden);
  EXPECT_FALSE(server.sentAll());
}

}  // namespace
