#pragma once
// The print queues of CUPS through its command-line programs: "lp -o raw [-d NAME]" for a job,
// "lpstat -e" for the list, both looked up on the program search path and started without a
// shell (posix/spawn.hpp). Stateless: any thread, concurrently; each call runs its own process
// and blocks until that process has ended. CUPS_SERVER and the rest of the environment reach the
// programs.
#include "platform/posix/spawn.hpp"
#include "platform/print_queue.hpp"

namespace vorena::platform {

class CupsPrintQueue final : public PrintQueue {
 public:
  // Variables set in the programs' environment on top of the host's own (tests point at a
  // private scheduler or another PATH this way); PATH among them is also where the programs
  // are looked for.
  using Environment = posix::Environment;

  explicit CupsPrintQueue(Environment overrides = {}) : overrides_(std::move(overrides)) {}

  Status submitRaw(const std::optional<std::string>& printer, const std::vector<std::uint8_t>& data) override;
  std::vector<std::string> listQueues() override;

 private:
  const Environment overrides_;
};

}  // namespace vorena::platform
