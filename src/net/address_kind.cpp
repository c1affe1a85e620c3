/*
 * Sorts addresses into network kinds and decides from the kind whether a connection is allowed.
 * Socket addresses and literal hosts go through the same classifier, so both get the same answer.
 * IPv6 forms that carry an IPv4 address are handed to the IPv4 rules.
 */
#include "net/address_kind.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace vorena::net {

namespace {

// `a` in host order.
AddressKind classifyV4(std::uint32_t a) {
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  if (in(0x00000000, 8)) return AddressKind::Unspecified;
  if (in(0x7f000000, 8)) return AddressKind::Loopback;
  if (in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16) || in(0x64400000, 10)) return AddressKind::Private;
  if (in(0xa9fe0000, 16)) return AddressKind::LinkLocal;
  if (in(0xe0000000, 4) || a == 0xffffffff) return AddressKind::Multicast;
  return AddressKind::Public;
}

AddressKind classifyV6(const in6_addr& address) {
  const unsigned char* b = address.s6_addr;
  static const unsigned char kZero[16] = {};
  const bool firstTenZero = std::memcmp(b, kZero, 10) == 0;
  if (firstTenZero && b[10] == 0 && b[11] == 0) {
    if (std::memcmp(b + 12, kZero, 4) == 0) return AddressKind::Unspecified;
    if (b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 1) return AddressKind::Loopback;
  }
  // v4-mapped (::ffff:a.b.c.d) and the old v4-compatible form (::a.b.c.d) reach the IPv4 address.
  if (firstTenZero && ((b[10] == 0xff && b[11] == 0xff) || (b[10] == 0 && b[11] == 0))) {
    const std::uint32_t v4 = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
    return classifyV4(v4);
  }
  if (b[0] == 0xff) return AddressKind::Multicast;
  // A /10 prefix covers only the top two bits of the second byte, so fe80 to febf match here and
  // fec0 to feff below.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressKind::LinkLocal;
  if ((b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0)) return AddressKind::Private;
  return AddressKind::Public;
}

}  // namespace

AddressKind classifyAddress(const sockaddr* address) {
  // Null and unknown families become Unspecified, a kind that mayConnect() refuses whatever the
  // platform's kind.
  if (!address) return AddressKind::Unspecified;
  if (address->sa_family == AF_INET)
    return classifyV4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  if (address->sa_family == AF_INET6) return classifyV6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  return AddressKind::Unspecified;
}

std::optional<AddressKind> kindOfHost(std::string_view host) {
  std::string h(host);
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // A final dot only marks a fully qualified name, so "localhost." counts as "localhost".
  if (!h.empty() && h.back() == '.') h.pop_back();
  // ".localhost" is 10 characters long, so the size test asks for at least one more in front.
  if (h == "localhost" || (h.size() > 10 && h.ends_with(".localhost"))) return AddressKind::Loopback;
  sockaddr_in v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4.sin_addr) == 1) {
    // classifyAddress() picks its branch by family, so it must be set; the port is not read.
    v4.sin_family = AF_INET;
    return classifyAddress(reinterpret_cast<const sockaddr*>(&v4));
  }
  sockaddr_in6 v6{};
  // A zone ("fe80::1%eth0") names an interface, not another address.
  const std::string bare = h.substr(0, h.find('%'));
  if (inet_pton(AF_INET6, bare.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return classifyAddress(reinterpret_cast<const sockaddr*>(&v6));
  }
  return std::nullopt;
}

bool mayConnect(AddressKind kind, std::optional<AddressKind> platformKind) {
  if (kind == AddressKind::Public) return true;
  const bool local = kind == AddressKind::Loopback || kind == AddressKind::Private || kind == AddressKind::LinkLocal;
  // An empty `platformKind` equals no kind. A platform on loopback opens loopback only, not
  // private addresses.
  return local && platformKind == kind;
}

}  // namespace vorena::net
