#pragma once
// Raw printing to a network printer's TCP port (9100 on most receipt printers): one connection
// per call, the bytes sent unchanged and in order, nothing read back. Blocks the calling thread
// (a blocking-pool worker) for the name lookup plus at most the connect limit and, per stalled
// write, the send limit. Any thread, concurrently: calls share nothing.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vorena::printing {

struct TcpPrintLimits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds send{10000};  // how long one write may wait for the printer
};

// `host` is a name, an IPv4 literal, or an IPv6 literal with or without brackets. Both limits
// must be positive. Errors are the French texts shown to the user: InvalidArgument when the
// address cannot be resolved, NotFound when it resolves to nothing, Unavailable when the
// printer cannot be reached, Timeout when it stops taking the job for the send limit, Failed
// when sending fails otherwise.
Status printOverTcp(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& data,
                    TcpPrintLimits limits = {});

}  // namespace vorena::printing
