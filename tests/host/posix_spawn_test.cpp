// The POSIX program starter every backend that runs a system program uses: where it finds the
// program, what the program starts with, and that nothing is left behind. The print programs'
// own cases (large jobs, a reader that stops) are in printing_test.cpp.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "host_fixture.hpp"
#include "platform/posix/spawn.hpp"

using namespace vorena;
using namespace std::chrono_literals;
namespace posix = platform::posix;

namespace {

struct ProgramFolder {
  std::filesystem::path dir = test::freshTempDir("spawn");
  ~ProgramFolder() { std::filesystem::remove_all(dir); }
  void write(const std::string& name, const std::string& script, mode_t mode = 0755) const {
    std::ofstream(dir / name) << "#!/bin/sh\n" << script << "\n";
    ::chmod((dir / name).c_str(), mode);
  }
  // Only this folder, plus the system's for the shell's own tools.
  posix::Environment path() const { return {{"PATH", dir.string() + ":/usr/bin:/bin"}}; }
};

TEST(PosixRun, FindsTheProgramOnTheGivenPathAndPassesArgumentsAndEnvironment) {
  ProgramFolder programs;
  programs.write("echo-all", R"(printf '%s|' "$@"; printf '%s' "$GREETING"; cat; echo oops >&2; exit 4)");
  auto env = programs.path();
  env.emplace_back("GREETING", "bonjour");
  const std::string input = "entrée";
  auto run = posix::run({"echo-all", {"-d", "Salle 1", ""}, env}, std::vector<std::uint8_t>(input.begin(), input.end()));
  ASSERT_EQ(run.failedAt, posix::Run::Stage::Done) << run.error;
  EXPECT_EQ(run.out, "-d|Salle 1||bonjourentrée");
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_FALSE(run.exitedWithZero());
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 4);
}

TEST(PosixStart, AProgramMissingOrNotRunnableIsTheErrorExecWouldGive) {
  ProgramFolder programs;
  programs.write("not-runnable", "exit 0", 0644);
  pid_t pid = -1;
  EXPECT_EQ(posix::start({"absent", {}, programs.path()}, pid), ENOENT);
  EXPECT_EQ(posix::start({"not-runnable", {}, programs.path()}, pid), EACCES);
  EXPECT_EQ(posix::run({"absent", {}, programs.path()}, {}).failedAt, posix::Run::Stage::Start);
}

// A program started from a thread that blocks signals (as the print worker blocks SIGPIPE while it
// writes) still starts with none blocked; a started one reads nothing of the host's input.
TEST(PosixStart, TheProgramStartsWithOrdinarySignalsAndNoInput) {
  ProgramFolder programs;
  const auto report = programs.dir / "stdin";
  std::thread([&] {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // Not through a shell, which would clear the mask itself.
    auto mask = posix::run({"grep", {"^SigBlk", "/proc/self/status"}, {}}, {});
    EXPECT_EQ(mask.out, "SigBlk:\t0000000000000000\n");
    pid_t pid = -1;
    ASSERT_EQ(posix::start({"sh", {"-c", "readlink /proc/self/fd/0 > '" + report.string() + "'"}, {}}, pid), 0);
    auto status = posix::waitAtMost(pid, 10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }).join();
  std::ifstream in(report);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/dev/null\n");
}

// A program that outlives the wait is not waited for, and once it ends it is not left a zombie.
TEST(PosixStart, AProgramThatOutlivesTheWaitIsReapedWhenItEnds) {
  ProgramFolder programs;
  programs.write("slow", "sleep 0.5");
  pid_t pid = -1;
  ASSERT_EQ(posix::start({"slow", {}, programs.path()}, pid), 0);
  EXPECT_FALSE(posix::waitAtMost(pid, 10ms));
  // A zombie still answers kill(pid, 0); a reaped process is gone.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
