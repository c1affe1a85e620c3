#pragma once
// A program of another account on the same machine, for the tests (which run as root): a
// forked child that becomes `nobody` and runs a piece of the test. The child only makes system
// calls and allocates (glibc keeps malloc usable after fork); it never returns into the test.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorena::test {

inline std::uint32_t nobodyUid() {
  const passwd* p = ::getpwnam("nobody");
  return p ? p->pw_uid : 65534;
}

class NobodyChild {
 public:
  // `work` runs in the child as nobody and may write to `out`, which the test reads.
  explicit NobodyChild(const std::function<void(int out)>& work) {
    const passwd* p = ::getpwnam("nobody");
    const uid_t uid = p ? p->pw_uid : 65534;
    const gid_t gid = p ? p->pw_gid : 65534;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(90);
      work(fds[1]);
      ::_exit(0);
    }
    ::close(fds[1]);
    out_ = fds[0];
    if (pid_ < 0) ADD_FAILURE() << "fork";
  }
  ~NobodyChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      finish();
    }
    if (out_ >= 0) ::close(out_);
  }
  NobodyChild(const NobodyChild&) = delete;
  NobodyChild& operator=(const NobodyChild&) = delete;

  // What the child wrote up to `delim` (not included), or to its end.
  std::string readUntil(char delim) {
    std::string text;
    char c;
    while (out_ >= 0 && ::read(out_, &c, 1) == 1 && c != delim) text += c;
    return text;
  }
  std::string readAll() {
    std::string text;
    char buf[4096];
    ssize_t n;
    while (out_ >= 0 && (n = ::read(out_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

  // Waits for the child; true when it became nobody and ran to its end.
  bool finish() {
    if (pid_ <= 0) return false;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

inline void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Runs `work` as nobody and returns what it gave back, once the child has ended.
inline std::string asNobody(const std::function<std::string()>& work) {
  NobodyChild child([&work](int out) { writeAll(out, work()); });
  std::string output = child.readAll();
  EXPECT_TRUE(child.finish()) << "the child could not run as nobody";
  return output;
}

}  // namespace vorena::test
