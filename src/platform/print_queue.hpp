#pragma once
// The operating system's print queues, for raw receipt jobs (ESC/POS bytes the queue must not
// filter). Called on blocking-pool workers, from any thread, concurrently: implementations keep
// no state between calls, and each call blocks until the system has answered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vorena::platform {

class PrintQueue {
 public:
  virtual ~PrintQueue() = default;
  // Hands `data`, unchanged and whole, to the queue named `printer` as one raw job; no name, or
  // the empty text, means the system's default destination. Returns once the queue has taken the
  // job (not once it is printed). Errors are the French texts shown to the user.
  virtual Status submitRaw(const std::optional<std::string>& printer, const std::vector<std::uint8_t>& data) = 0;
  // The queue names, in the system's order; when the system cannot tell, the empty list.
  virtual std::vector<std::string> listQueues() = 0;
};

// Texts of the queue programs' output. Pure functions, no precondition on the bytes.

// Each invalid UTF-8 sequence (its longest valid-looking start, at least one byte) becomes U+FFFD.
std::string lossyUtf8(std::string_view bytes);
// Without the Unicode white space at either end.
std::string trimBlanks(std::string_view text);
// The listing program's output as names: made valid UTF-8, one line per name (lines end at LF,
// a CR before it is dropped), each trimmed, blank lines left out, in their order.
std::vector<std::string> splitQueueNames(std::string_view output);

}  // namespace vorena::platform
