#pragma once
// Starting system programs without a shell, for the backends that hand their work to one (the
// browser opener, the print programs): posix_spawn, pipes and waitpid, nothing of a platform's own.
//
// Any thread, concurrently: calls share nothing. Every descriptor made here is close-on-exec, so a
// program started by one worker never inherits another's pipes. Programs start with no signal
// blocked and SIGPIPE at its default, whatever the calling thread blocks or the host ignores.
// Failures are errno values; callers turn them into their own French texts.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorena::platform::posix {

// Variables set in the program's environment on top of the host's own; PATH among them is also
// where a program named without a "/" is looked for.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct Command {
  std::string program;            // a path, or a name looked up on the search path as exec*p does
  std::vector<std::string> args;  // after the program's own name
  Environment overrides;
};

// Starts the program with its standard input on /dev/null and its output and errors where the
// host's go. Returns 0 with `pid` set, or the errno that starting it failed with (ENOENT when
// it is not on the search path, EACCES when it cannot be run). The caller must reap it
// (waitFor or waitAtMost).
int start(const Command& command, pid_t& pid);

// Waits for the program's end: 0 with its waitpid status, or the errno waitpid failed with.
int waitFor(pid_t pid, int& status);

// Its waitpid status if the program ends within `limit`; otherwise nothing, and it is reaped in
// the background whenever it ends (never left a zombie). Call once per program.
std::optional<int> waitAtMost(pid_t pid, std::chrono::milliseconds limit);

// What `run` did: where it stopped, and what the program wrote.
struct Run {
  enum class Stage { Done, Start, Write, Wait };
  Stage failedAt = Stage::Done;  // Start: not started; Write: its input not taken; Wait: no end seen
  int error = 0;                 // errno, when it stopped early
  int status = 0;                // as waitpid gives it, once Done
  std::string out, err;

  bool exitedWithZero() const;
};

// Runs the program with `input` on its standard input and collects its output and errors until
// it ends; blocks until then. Reading and writing are interleaved, so a program that answers
// while it reads cannot fill its output pipe and wait on us while we wait on it. A program that
// stops reading fails the write (EPIPE) without SIGPIPE ending the host.
Run run(const Command& command, const std::vector<std::uint8_t>& input);

}  // namespace vorena::platform::posix
