/*
 * Turns the outcome of one lp or lpstat run into the application's own results. A job's bytes are
 * handed to lp as its input; a failure to start, feed or await it is told apart from a refusal by
 * lp itself, whose error text is passed on. Listing reports no errors: a failed run gives an empty
 * list.
 */
#include "platform/linux/print_queue_cups.hpp"

#include "base/system_text.hpp"
#include "platform/posix/spawn.hpp"

namespace vorena::platform {

using posix::Run;

Status CupsPrintQueue::submitRaw(const std::optional<std::string>& printer, const std::vector<std::uint8_t>& data) {
  std::vector<std::string> args{"-o", "raw"};
  // An empty name counts as no name: "-d" is left out and lp chooses its default destination.
  if (printer && !printer->empty()) {
    args.push_back("-d");
    args.push_back(*printer);
  }
  Run run = posix::run({"lp", args, overrides_}, data);
  switch (run.failedAt) {
    case Run::Stage::Start:
      return Error{ErrorCode::Unavailable, "Impression système indisponible: " + systemText(run.error)};
    case Run::Stage::Write:
      return Error{ErrorCode::Failed, "Envoi de l'impression impossible: " + systemText(run.error)};
    case Run::Stage::Wait:
      return Error{ErrorCode::Failed, "Impression échouée: " + systemText(run.error)};
    case Run::Stage::Done:
      break;
  }
  if (!run.exitedWithZero()) return Error{ErrorCode::Failed, "Impression refusée: " + trimBlanks(lossyUtf8(run.err))};
  return okStatus();  // lp's "request id is …" is of no use to the till
}

std::vector<std::string> CupsPrintQueue::listQueues() {
  Run run = posix::run({"lpstat", {"-e"}, overrides_}, {});
  if (!run.exitedWithZero()) return {};
  return splitQueueNames(run.out);
}

}  // namespace vorena::platform
