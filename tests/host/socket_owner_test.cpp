// Who made the socket at the other end of a loopback connection, as Linux lists it in
// /proc/net/tcp and /proc/net/tcp6: lines read by hand, then the real tables for real sockets
// of this user and of another account.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "other_account.hpp"
#include "platform/linux/socket_owner_procnet.hpp"
#include "raw_http.hpp"

namespace {

using namespace vorena;
using platform::TcpConnection;
using platform::TcpEndpoint;

TcpEndpoint v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  TcpEndpoint e;
  e.address[10] = e.address[11] = 0xff;
  e.address[12] = a;
  e.address[13] = b;
  e.address[14] = c;
  e.address[15] = d;
  e.port = port;
  return e;
}

// Only the last of the sixteen bytes is set, which is ::1. It differs from v4(127, 0, 0, 1, port),
// so the two loopbacks are distinct endpoints even with the same port.
TcpEndpoint v6Loopback(std::uint16_t port) {
  TcpEndpoint e;
  e.address[15] = 1;
  e.port = port;
  return e;
}

// Brings an address filled in by the kernel to the same form as v4() and v6Loopback(). An IPv6
// socket that reached an IPv4 address already holds the mapped bytes, so the plain copy of sixteen
// bytes gives what v4() would.
TcpEndpoint endpointOf(const sockaddr_storage& s) {
  if (s.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(s);
    // sin_addr is in network order, so its bytes in memory are the octets from left to right
    // whatever the machine's byte order. Ports are numbers and need ntohs.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&a.sin_addr);
    return v4(b[0], b[1], b[2], b[3], ntohs(a.sin_port));
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(s);
  TcpEndpoint e;
  std::memcpy(e.address.data(), &a.sin6_addr, 16);
  e.port = ntohs(a.sin6_port);
  return e;
}

TcpEndpoint localEnd(int fd) {
  sockaddr_storage s{};
  socklen_t length = sizeof s;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
  return endpointOf(s);
}

// Entries as the kernel of a little-endian machine prints them: a peer at 127.0.0.1:40000
// (9C40), [::1]:40001 (9C41) or ::ffff:127.0.0.1:40002 (9C42), the listener at port 8462 (210E).
const std::string kHeader4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode";
const std::string kPeer4 =
    "   5: 0100007F:9C40 0100007F:210E 01 00000000:00000000 00:00000000 00000000  1000        0 123456 1 "
    "0000000000000000 20 4 30 10 -1";
// State 0A is a listening socket: its remote end is all zeros, so it belongs to no connection.
const std::string kListener4 =
    "   0: 0100007F:210E 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 123400 1 "
    "0000000000000000 100 0 0 10 0";
// The server's entry for the same connection, with the ends the other way round. Its uid is 0, so
// a lookup that ignored the direction would answer 0 instead of 1000.
const std::string kOurSide4 =
    "   6: 0100007F:210E 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 123457 1 "
    "0000000000000000 20 4 30 10 -1";
// State 06 is time-wait. The ends are those of kPeer4 but uid and inode are 0, so a match on the
// addresses alone would name the wrong owner.
const std::string kTimeWait4 =
    "   7: 0100007F:9C40 0100007F:210E 06 00000000:00000000 03:00001770 00000000     0        0 0 3 "
    "0000000000000000";
// An IPv6 address is printed as four 32-bit words, each in the machine's order: the last word of
// ::1 holds the bytes 00 00 00 01 and reads 01000000.
const std::string kPeer6 =
    "   2: 00000000000000000000000001000000:9C41 00000000000000000000000001000000:210E 01 00000000:00000000 "
    "00:00000000 00000000  1001        0 223456 1 0000000000000000 20 4 30 10 -1";
// The third word holds the bytes 00 00 ff ff and reads FFFF0000; the fourth is the IPv4 address as
// in the other table.
const std::string kMapped =
    "   3: 0000000000000000FFFF00000100007F:9C42 0000000000000000FFFF00000100007F:210E 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 323456 1 0000000000000000 20 4 30 10 -1";

// Replaces the first occurrence of `from`, in whatever column it stands; the cases below use it on
// addresses and the slot number too. `from` must occur in the line, or replace() throws
// std::out_of_range. The line is taken by value, so the constants stay as they are.
std::string withUid(std::string line, const std::string& from, const std::string& to) {
  return line.replace(line.find(from), from.size(), to);
}

TEST(SocketOwnerTable, FindsTheOwnerOfThePeersEndOnly) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "lines written for a little-endian kernel";
  // The server's end comes first and the peer's second. The entry wanted is the one whose local
  // address is the second.
  const TcpConnection peer4{v4(127, 0, 0, 1, 8462), v4(127, 0, 0, 1, 40000)};
  const TcpConnection peer6{v6Loopback(8462), v6Loopback(40001)};
  const TcpConnection mapped{v4(127, 0, 0, 1, 8462), v4(127, 0, 0, 1, 40002)};
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    TcpConnection connection;
    // Empty when the table gives no answer, which is different from uid 0.
    std::optional<std::uint32_t> owner;
  };
  // Time-wait entries are passed over, live entries must agree on the uid, and a line that does
  // not parse counts as absent. The cut line stops after 60 characters, five into the timer
  // column, so its addresses are whole but its uid is missing.
  const std::vector<Case> cases = {
      {"IPv4", {kHeader4, kListener4, kOurSide4, kPeer4}, peer4, 1000},
      {"IPv6", {kPeer6, kMapped}, peer6, 1001},
      {"an IPv6 socket speaking IPv4", {kHeader4, kPeer4, kPeer6, kMapped}, mapped, 1002},
      {"only our own side", {kListener4, kOurSide4}, peer4, std::nullopt},
      {"the same port on the other loopback", {kPeer6}, {v4(127, 0, 0, 1, 8462), v4(127, 0, 0, 1, 40001)}, std::nullopt},
      {"another peer address", {kPeer4}, {v4(127, 0, 0, 1, 8462), v4(127, 0, 0, 2, 40000)}, std::nullopt},
      {"another listener port", {kPeer4}, {v4(127, 0, 0, 1, 8463), v4(127, 0, 0, 1, 40000)}, std::nullopt},
      {"time-wait has no owner of its own", {kTimeWait4}, peer4, std::nullopt},
      {"time-wait beside the live one", {kTimeWait4, kPeer4}, peer4, 1000},
      {"two live entries that disagree", {kPeer4, withUid(kPeer4, "  1000 ", "  1003 ")}, peer4, std::nullopt},
      {"two live entries that agree", {kPeer4, kPeer4}, peer4, 1000},
      {"the uid column is not a number", {withUid(kPeer4, "  1000 ", "  10x0 ")}, peer4, std::nullopt},
      {"a bad hex digit", {withUid(kPeer4, "0100007F:9C40", "0100007G:9C40")}, peer4, std::nullopt},
      {"a short address", {withUid(kPeer4, "0100007F:9C40", "100007F:9C40")}, peer4, std::nullopt},
      {"a short port", {withUid(kPeer4, "0100007F:9C40", "0100007F:C40")}, peer4, std::nullopt},
      {"a cut line", {kPeer4.substr(0, 60)}, peer4, std::nullopt},
      {"no slot number", {withUid(kPeer4, "   5: ", "   5 ")}, peer4, std::nullopt},
      {"an empty table", {}, peer4, std::nullopt},
      {"text that is no table", {"", "\t", "hello: world", std::string(3, '\0')}, peer4, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string table;
    for (const auto& line : c.lines) table += line + "\n";
    EXPECT_EQ(platform::socketOwnerIn(table, c.connection), c.owner) << c.name;
  }
  // Without a final newline, and with Windows line ends, the last entry still counts.
  EXPECT_EQ(platform::socketOwnerIn(kPeer4, peer4), 1000u);
  EXPECT_EQ(platform::socketOwnerIn(kHeader4 + "\r\n" + kPeer4 + "\r\n", peer4), 1000u);
}

// Both tables are needed because an IPv6 socket speaking IPv4 is listed in tcp6. The newline added
// after each keeps the last line of one from joining the header of the next; a table that cannot
// be opened adds just an empty line.
std::string procNetTables() {
  std::string all;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str() + "\n";
  }
  return all;
}

// A client of `family` on the loopback at `port`; `mapped`: an IPv6 socket reaching 127.0.0.1.
int connectTo(int family, std::uint16_t port, bool mapped) {
  if (!mapped) return test::connectLoopback(port, family);
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
  // The descriptor is closed on failure, so the caller owns one only when the result is not -1.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Neither server accepts its clients: the kernel completes the handshake from the listen queue, so
// the client's entry is live as soon as connect() returns.
TEST(SocketOwnerProcNet, TellsTheUsersSocketsFromAnotherAccountsInTheRealTables) {
  // Port 0 lets the kernel pick a free port; localEnd() reads it back in the loop.
  int server4 = test::listenOnLoopback(AF_INET, 0);
  int server6 = test::listenOnLoopback(AF_INET6, 0);
  ASSERT_GE(server4, 0);
  ASSERT_GE(server6, 0);
  struct Case {
    std::string name;
    int family;
    bool mapped;
    bool nobody;
  };
  const std::vector<Case> cases = {
      {"own IPv4", AF_INET, false, false},        {"own IPv6", AF_INET6, false, false},
      {"own IPv6 speaking IPv4", AF_INET6, true, false},
      {"nobody's IPv4", AF_INET, false, true},    {"nobody's IPv6", AF_INET6, false, true},
      {"nobody's IPv6 speaking IPv4", AF_INET6, true, true},
  };
  platform::ProcNetSocketOwners owners;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool v4Server = c.family == AF_INET || c.mapped;
    const TcpEndpoint server = localEnd(v4Server ? server4 : server6);
    // Declared inside the loop so that it lasts until the end of the pass: the child's socket must
    // still be open when the tables are read.
    std::optional<test::NobodyChild> child;
    int own = -1;
    TcpEndpoint client;
    if (c.nobody) {
      // Its socket stays open until the child is ended; it tells its own end.
      child.emplace([&c, port = server.port](int out) {
        int fd = connectTo(c.family, port, c.mapped);
        // _exit ends the child at once, without the exit handlers of the test program.
        if (fd < 0) ::_exit(1);
        sockaddr_storage s{};
        socklen_t length = sizeof s;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length);
        const std::uint16_t p = c.family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(s).sin_port)
                                                    : ntohs(reinterpret_cast<sockaddr_in6&>(s).sin6_port);
        test::writeAll(out, std::to_string(p) + "\n");
        ::pause();
      });
      const std::string port = child->readUntil('\n');
      ASSERT_FALSE(port.empty()) << "the child did not connect";
      // The child sends only its port. Its address is taken to be the server's, since a connection
      // to a loopback address starts from that same address; the check on the addresses below
      // therefore says something new only for our own clients.
      client = server;
      client.port = static_cast<std::uint16_t>(std::stoi(port));
    } else {
      own = connectTo(c.family, server.port, c.mapped);
      ASSERT_GE(own, 0);
      client = localEnd(own);
    }
    EXPECT_EQ(client.address, server.address) << "the client's end is not on the server's loopback";
    const TcpConnection connection{server, client};
    // A socket belongs to the effective user of the process that made it.
    const std::uint32_t expected = c.nobody ? test::nobodyUid() : static_cast<std::uint32_t>(::geteuid());
    // Checked twice: the parser on tables read here, then the class that does its own reading.
    EXPECT_EQ(platform::socketOwnerIn(procNetTables(), connection), expected);
    EXPECT_EQ(owners.peerIsOwnUser(connection), !c.nobody);
    if (own >= 0) ::close(own);
  }
  ::close(server4);
  ::close(server6);
}

}  // namespace
