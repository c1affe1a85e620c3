// The default-browser opener on Linux: xdg-open, which follows the desktop's choice or $BROWSER.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/browser.hpp"

extern char** environ;

namespace vorena::platform {

namespace {

// xdg-open usually hands over and exits at once; a browser started in its place may keep
// running, so the opener waits only this long before treating the launch as done.
constexpr std::chrono::seconds kHandOver{3};

}  // namespace

Status SystemBrowserOpener::open(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error{ErrorCode::Unavailable, "xdg-open: " + std::system_category().message(rc)};

  // The child is always reaped, even when it outlives the wait below.
  auto exited = std::make_shared<std::promise<int>>();
  std::future<int> status = exited->get_future();
  std::thread([pid, exited] {
    int s = 0;
    while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
    }
    exited->set_value(s);
  }).detach();
  if (status.wait_for(kHandOver) != std::future_status::ready) return okStatus();
  int s = status.get();
  if (WIFEXITED(s) && WEXITSTATUS(s) == 0) return okStatus();
  if (WIFEXITED(s)) return Error{ErrorCode::Unavailable, "xdg-open a échoué (code " + std::to_string(WEXITSTATUS(s)) + ")"};
  return Error{ErrorCode::Failed, "xdg-open interrompu (signal " + std::to_string(WTERMSIG(s)) + ")"};
}

}  // namespace vorena::platform
