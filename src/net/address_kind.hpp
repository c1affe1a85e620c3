#pragma once
// Which part of the network an IP address belongs to, so that a download meant for the internet
// can refuse to connect to the till's own machine or local network. Pure; any thread.
#include <sys/socket.h>

#include <optional>
#include <string_view>

namespace vorena::net {

enum class AddressKind {
  Public,
  Loopback,     // 127/8, ::1
  Private,      // 10/8, 172.16/12, 192.168/16, 100.64/10 (shared), fc00::/7, fec0::/10
  LinkLocal,    // 169.254/16, fe80::/10
  Unspecified,  // 0/8, ::, and any family other than IPv4 and IPv6
  Multicast,    // 224/4, 255.255.255.255, ff00::/8
};

// An IPv6 address that carries an IPv4 one (::ffff:a.b.c.d, ::a.b.c.d) is judged as that one.
// `address` must point to a complete sockaddr of its family.
AddressKind classifyAddress(const sockaddr* address);

// The kind of a host as written in a URL: an IPv4 or IPv6 literal (brackets allowed), or
// "localhost" and names under ".localhost" (Loopback). Nothing for any other name: only its
// resolved addresses tell.
std::optional<AddressKind> kindOfHost(std::string_view host);

// Whether a connection to an address of `kind` may be made, when the platform itself lives on
// addresses of `platformKind` (nothing: on the internet). Only public addresses, and those of the
// platform's own kind when that is loopback, private or link-local.
bool mayConnect(AddressKind kind, std::optional<AddressKind> platformKind);

}  // namespace vorena::net
