#pragma once
// Where product images may come from: the platform's API origin and the deployment's media hosts,
// and which local addresses a download may connect to. Immutable once built; any thread.
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "net/address_kind.hpp"

namespace vorena::media {

struct MediaSources {
  std::vector<std::string> origins;  // "scheme://host:port", lower case, port always written
  // Test servers only: every http(s) origin on a loopback host too (simulators on free ports).
  bool anyLoopbackOrigin = false;
  // The kind of local address the platform itself lives on (a simulator on localhost): those may
  // be connected to. Nothing: only public addresses.
  std::optional<net::AddressKind> platformKind;
  // Tests only: "host:port:address" entries answered instead of the resolver's.
  std::vector<std::string> pinnedAddresses;

  // Whether `url` is an http(s) URL of one of the origins.
  bool admits(const std::string& url) const;
  // Whether a download may connect to `address` (a complete sockaddr).
  bool mayConnect(const sockaddr* address) const;
};

// From the deployment settings: the API address (its origin, http or https) and `mediaHosts`, a
// list of https origins separated by ';' or ','. Entries that are not https origins are left out.
MediaSources platformMediaSources(const std::string& apiUrl, const std::string& mediaHosts);

// Test servers: every origin on a loopback host, connections to loopback only.
MediaSources everyLoopbackOrigin();

// "scheme://host:port" of an http(s) URL (scheme and host in lower case, the default port
// written); nothing for anything else.
std::optional<std::string> originOf(const std::string& url);
// Its host, in lower case.
std::optional<std::string> hostOf(const std::string& url);

}  // namespace vorena::media
