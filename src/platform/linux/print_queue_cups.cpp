#include "platform/linux/print_queue_cups.hpp"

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
#include <optional>
#include <tuple>
#include <system_error>

extern char** environ;

namespace vorena::platform {

namespace {

std::string systemText(int error) { return std::generic_category().message(error); }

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
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~SigpipeBlock() {
    if (!alreadyPending_) {
      sigset_t pending;
      const timespec none{0, 0};
      while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1)
        if (sigtimedwait(&set_, nullptr, &none) < 0 && errno != EINTR) break;
    }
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
std::vector<std::string> childEnvironment(const CupsPrintQueue::Environment& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) { return o.first == name; });
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

std::string searchPath(const CupsPrintQueue::Environment& overrides) {
  for (const auto& [name, value] : overrides)
    if (name == "PATH") return value;
  if (const char* path = std::getenv("PATH")) return path;
  return "/bin:/usr/bin";  // what exec*p assumes without PATH
}

// The program's file as exec*p would find it; otherwise nothing, with the error it would report.
std::optional<std::string> findProgram(const std::string& program, const std::string& path, int& error) {
  if (program.find('/') != std::string::npos) return program;
  error = ENOENT;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    start = end + 1;
  }
  return std::nullopt;
}

struct Run {
  enum class Stage { Done, Start, Write, Wait };
  Stage failedAt = Stage::Done;
  int error = 0;
  int status = 0;  // as waitpid gives it, once Done
  std::string out, err;

  bool exitedWithZero() const { return failedAt == Stage::Done && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  static Run failure(Stage stage, int error) {
    Run r;
    r.failedAt = stage;
    r.error = error;
    return r;
  }
};

int waitFor(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return errno;
  return 0;
}

bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Runs `program` with `input` on its standard input while collecting its standard output and
// error. Reading and writing are interleaved, so a program that answers while it reads cannot
// fill its output pipe and wait on us while we wait on it.
Run runProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::uint8_t>& input,
               const CupsPrintQueue::Environment& overrides) {
  int notFound = 0;
  const auto file = findProgram(program, searchPath(overrides), notFound);
  if (!file) return Run::failure(Run::Stage::Start, notFound);

  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return Run::failure(Run::Stage::Start, errno);
  Fd inRead(inPipe[0]), inWrite(inPipe[1]);
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return Run::failure(Run::Stage::Start, errno);
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return Run::failure(Run::Stage::Start, errno);
  Fd errRead(errPipe[0]), errWrite(errPipe[1]);

  std::vector<std::string> argTexts{program};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argTexts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envTexts = childEnvironment(overrides);
  std::vector<char*> envp;
  for (auto& e : envTexts) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  // The program starts with ordinary signals, whatever this thread blocks or the host ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, file->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return Run::failure(Run::Stage::Start, spawned);

  inRead.close();
  outWrite.close();
  errWrite.close();
  setNonBlocking(inWrite.get());
  setNonBlocking(outRead.get());
  setNonBlocking(errRead.get());

  Run run;
  SigpipeBlock sigpipe;
  std::size_t written = 0;
  if (input.empty()) inWrite.close();
  auto abandon = [&](Run::Stage stage, int error) {
    inWrite.close();
    outRead.close();
    errRead.close();
    int ignored = 0;
    waitFor(pid, ignored);  // without its pipes the program ends at once; reaped, not left behind
    return Run::failure(stage, error);
  };

  char buffer[65536];
  while (inWrite.open() || outRead.open() || errRead.open()) {
    pollfd fds[3];
    nfds_t count = 0;
    int inAt = -1, outAt = -1, errAt = -1;
    if (inWrite.open()) inAt = count, fds[count++] = {inWrite.get(), POLLOUT, 0};
    if (outRead.open()) outAt = count, fds[count++] = {outRead.get(), POLLIN, 0};
    if (errRead.open()) errAt = count, fds[count++] = {errRead.get(), POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return abandon(inWrite.open() ? Run::Stage::Write : Run::Stage::Wait, errno);
    }
    if (inAt >= 0 && fds[inAt].revents) {
      const std::size_t chunk = std::min<std::size_t>(input.size() - written, sizeof buffer);
      const ssize_t n = ::write(inWrite.get(), input.data() + written, chunk);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        if (written == input.size()) inWrite.close();  // end of the job's data
      } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return abandon(Run::Stage::Write, errno);
      }
    }
    for (auto [at, fd, text] : {std::tuple{outAt, &outRead, &run.out}, std::tuple{errAt, &errRead, &run.err}}) {
      if (at < 0 || !fds[at].revents) continue;
      const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
      if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0) fd->close();
      else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return abandon(Run::Stage::Wait, errno);
    }
  }
  if (int error = waitFor(pid, run.status)) return Run::failure(Run::Stage::Wait, error);
  return run;
}

}  // namespace

Status CupsPrintQueue::submitRaw(const std::optional<std::string>& printer, const std::vector<std::uint8_t>& data) {
  std::vector<std::string> args{"-o", "raw"};
  if (printer && !printer->empty()) {
    args.push_back("-d");
    args.push_back(*printer);
  }
  Run run = runProgram("lp", args, data, overrides_);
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
  Run run = runProgram("lpstat", {"-e"}, {}, overrides_);
  if (!run.exitedWithZero()) return {};
  return splitQueueNames(run.out);
}

}  // namespace vorena::platform
