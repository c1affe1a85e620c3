#include "platform/linux/socket_owner_procnet.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vorena::platform {

namespace {

constexpr std::array<std::uint8_t, 12> kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isV4Mapped(const TcpEndpoint& e) { return std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), e.address.begin()); }

template <typename Int>
bool parseNumber(std::string_view text, Int& out, int base) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address as a number in the machine's own byte order, so copying the number back into
// memory gives the address's bytes in network order again.
std::optional<TcpEndpoint> parseEndpoint(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || text.size() - colon - 1 != 4) return std::nullopt;
  std::string_view hex = text.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  TcpEndpoint e;
  std::size_t at = hex.size() == 8 ? 12 : 0;
  if (hex.size() == 8) std::copy(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), e.address.begin());
  for (std::size_t i = 0; i < hex.size(); i += 8, at += 4) {
    std::uint32_t word = 0;
    if (!parseNumber(hex.substr(i, 8), word, 16)) return std::nullopt;
    std::memcpy(e.address.data() + at, &word, sizeof word);
  }
  if (!parseNumber(text.substr(colon + 1), e.port, 16)) return std::nullopt;
  return e;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string readWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace

std::optional<std::uint32_t> socketOwnerIn(std::string_view table, const TcpConnection& connection) {
  // sl, local, remote, state, tx:rx queues, timer, retransmits, uid, timeout, inode, ...
  constexpr std::size_t kLocal = 1, kRemote = 2, kUid = 7, kInode = 9;
  std::optional<std::uint32_t> owner;
  while (!table.empty()) {
    auto end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    auto f = fieldsOf(line);
    if (f.size() <= kInode || f[0].empty() || f[0].back() != ':') continue;
    auto local = parseEndpoint(f[kLocal]);
    auto remote = parseEndpoint(f[kRemote]);
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;
    if (!local || !remote || !parseNumber(f[kUid], uid, 10) || !parseNumber(f[kInode], inode, 10)) continue;
    if (inode == 0 || *local != connection.peer || *remote != connection.local) continue;
    if (owner && *owner != uid) return std::nullopt;
    owner = uid;
  }
  return owner;
}

bool ProcNetSocketOwners::peerIsOwnUser(const TcpConnection& connection) {
  // An IPv4 peer may be an IPv4 socket or an IPv6 one speaking IPv4: it is in either table.
  std::string table = readWhole("/proc/net/tcp6");
  if (isV4Mapped(connection.peer)) table += "\n" + readWhole("/proc/net/tcp");
  auto owner = socketOwnerIn(table, connection);
  return owner && *owner == static_cast<std::uint32_t>(::geteuid());
}

}  // namespace vorena::platform
