/*
 * Launches programs through posix_spawn, after resolving the name and building the arguments and
 * environment in the host. One path only starts a program and leaves the waiting to the caller;
 * the other connects three pipes, feeds the input and gathers both outputs in a single poll loop,
 * then reaps the program. Both share the same spawn step, which settles the signal state the
 * program begins with. Errors travel as errno values, so each is captured before another system
 * call can overwrite it.
 */
#include "platform/posix/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <tuple>

extern char** environ;

namespace vorena::platform::posix {

namespace {

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice, perhaps after it had been reused.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void reset(int fd) {
    close();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the whole host: the
// signal is blocked on this thread while it writes, and one it raised is taken before unblocking.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending before this block was not raised by these writes, so the destructor leaves
    // it pending.
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~SigpipeBlock() {
    if (!alreadyPending_) {
      sigset_t pending;
      const timespec none{0, 0};
      // The zero timeout keeps this from hanging if the signal is gone by the time it is taken.
      while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1)
        if (sigtimedwait(&set_, nullptr, &none) < 0 && errno != EINTR) break;
    }
    // Restores the earlier mask instead of unblocking, so a caller that already blocked SIGPIPE
    // keeps it blocked.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_;
  sigset_t previous_;
  bool alreadyPending_ = false;
};

// The host's environment with the overrides set on top, as "NAME=value" texts.
std::vector<std::string> childEnvironment(const Environment& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    // An overridden variable is left out here and added below, so the inherited value does not
    // appear beside the new one.
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) { return o.first == name; });
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::string searchPath(const Environment& overrides) {
  for (const auto& [name, value] : overrides)
    if (name == "PATH") return value;
  if (const char* path = std::getenv("PATH")) return path;
  return "/bin:/usr/bin";  // what exec*p assumes without PATH
}

// The program's file as exec*p would find it; otherwise nothing, with the error it would report.
std::optional<std::string> findProgram(const std::string& program, const std::string& path, int& error) {
  // A name with a slash is returned unchecked; if it cannot be run, posix_spawn reports why.
  if (program.find('/') != std::string::npos) return program;
  error = ENOENT;
  std::size_t begin = 0;
  // The bound includes the end of the text so that a trailing empty entry counts: "/bin:" tries
  // /bin, then begin is 5, equal to the size, and the empty entry stands for the current
  // directory.
  while (begin <= path.size()) {
    std::size_t end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(begin, end - begin);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      // The search goes on, since a later directory may hold a runnable file; if none does, EACCES
      // is reported in place of ENOENT.
      error = EACCES;
    }
    begin = end + 1;
  }
  return std::nullopt;
}

// Starts the program with the given file actions and ordinary signals.
int spawn(const Command& command, const posix_spawn_file_actions_t& actions, pid_t& pid) {
  int notFound = 0;
  const auto file = findProgram(command.program, searchPath(command.overrides), notFound);
  if (!file) return notFound;

  // The first argument is the name as given, not the file found. All texts are in place before
  // pointers to them are taken, because growing the vector could move them, and they must live
  // until posix_spawn returns.
  std::vector<std::string> argTexts{command.program};
  argTexts.insert(argTexts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : argTexts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envTexts = childEnvironment(command.overrides);
  std::vector<char*> envp;
  for (auto& e : envTexts) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  // Blocked and ignored signals carry over through exec, so the mask is emptied and SIGPIPE put
  // back to its default. Other signals the host ignores stay ignored.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int spawned = ::posix_spawn(&pid, file->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// On failure neither end is touched and the error holds errno.
bool makePipe(Fd& reader, Fd& writer, int& error) {
  int ends[2];
#ifdef __APPLE__
  // No pipe2 there: close-on-exec is set right after, the moment between left to chance.
  if (::pipe(ends) != 0) return error = errno, false;
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(ends, O_CLOEXEC) != 0) return error = errno, false;
#endif
  reader.reset(ends[0]);
  writer.reset(ends[1]);
  return true;
}

// The result carries no output: whatever was collected before the failure is dropped.
Run failure(Run::Stage stage, int error) {
  Run r;
  r.failedAt = stage;
  r.error = error;
  return r;
}

}  // namespace

int start(const Command& command, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const int spawned = spawn(command, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

int waitFor(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return errno;
  return 0;
}

std::optional<int> waitAtMost(pid_t pid, std::chrono::milliseconds limit) {
  // The promise is shared because the thread may outlive this call. After a timeout the thread
  // still reaps the program and sets a value nobody reads. A future taken from a promise does not
  // block when destroyed, so the timeout returns promptly.
  auto ended = std::make_shared<std::promise<int>>();
  std::future<int> status = ended->get_future();
  std::thread([pid, ended] {
    int s = 0;
    waitFor(pid, s);
    ended->set_value(s);
  }).detach();
  if (status.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return status.get();
}

// The stage is checked first because a run that stopped early also has status 0. A program ended
// by a signal does not count as exited.
bool Run::exitedWithZero() const { return failedAt == Stage::Done && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

Run run(const Command& command, const std::vector<std::uint8_t>& input) {
  int error = 0;
  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!makePipe(inRead, inWrite, error) || !makePipe(outRead, outWrite, error) || !makePipe(errRead, errWrite, error))
    return failure(Run::Stage::Start, error);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 stay open across exec while the close-on-exec originals do not, so the
  // program keeps only its three standard streams.
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = spawn(command, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return failure(Run::Stage::Start, spawned);

  // The host must drop its copies of the program's ends: holding outWrite or errWrite would keep
  // end of file from ever arriving, and holding inRead would hide that the program stopped
  // reading.
  inRead.close();
  outWrite.close();
  errWrite.close();
  // Poll may report room for less than a whole chunk; a blocking write would then stall while the
  // program waits for its output to be read.
  setNonBlocking(inWrite.get());
  setNonBlocking(outRead.get());
  setNonBlocking(errRead.get());

  Run run;
  SigpipeBlock sigpipe;
  std::size_t written = 0;
  // With nothing to write, the loop would never reach the close that follows the last byte, and a
  // program reading to the end would wait forever.
  if (input.empty()) inWrite.close();
  // Callers pass errno by value, so it is saved before the closes can change it. The pipes close
  // before the wait, or a program blocked on full output would never end.
  auto abandon = [&](Run::Stage stage, int why) {
    inWrite.close();
    outRead.close();
    errRead.close();
    int ignored = 0;
    waitFor(pid, ignored);  // without its pipes the program ends at once; reaped, not left behind
    return failure(stage, why);
  };

  char buffer[65536];
  while (inWrite.open() || outRead.open() || errRead.open()) {
    pollfd fds[3];
    nfds_t count = 0;
    // Slots shift as pipes close: once the input is done, output sits at 0 and errors at 1. An
    // index of -1 marks a pipe not polled this round.
    int inAt = -1, outAt = -1, errAt = -1;
    if (inWrite.open()) inAt = count, fds[count++] = {inWrite.get(), POLLOUT, 0};
    if (outRead.open()) outAt = count, fds[count++] = {outRead.get(), POLLIN, 0};
    if (errRead.open()) errAt = count, fds[count++] = {errRead.get(), POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return abandon(inWrite.open() ? Run::Stage::Write : Run::Stage::Wait, errno);
    }
    // Any event leads to the write, including an error or hang-up, so that the write itself yields
    // the errno.
    if (inAt >= 0 && fds[inAt].revents) {
      // For 150000 bytes the chunks are at most 65536, 65536 and 18928; a partial write advances
      // by what was taken.
      const std::size_t chunk = std::min<std::size_t>(input.size() - written, sizeof buffer);
      const ssize_t n = ::write(inWrite.get(), input.data() + written, chunk);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        if (written == input.size()) inWrite.close();  // end of the input
      } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return abandon(Run::Stage::Write, errno);
      }
    }
    // One buffer per stream and round keeps both draining. A hang-up also leads to a read, so text
    // left in the pipe is collected before a read of 0 closes it.
    for (auto [at, fd, text] : {std::tuple{outAt, &outRead, &run.out}, std::tuple{errAt, &errRead, &run.err}}) {
      if (at < 0 || !fds[at].revents) continue;
      const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
      if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0) fd->close();
      else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return abandon(Run::Stage::Wait, errno);
    }
  }
  // End of file on both outputs does not mean the program has exited, so this may still block.
  if (int why = waitFor(pid, run.status)) return failure(Run::Stage::Wait, why);
  return run;
}

}  // namespace vorena::platform::posix
