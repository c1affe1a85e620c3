// The default-browser opener on Linux: xdg-open, which follows the desktop's choice or $BROWSER.
#include <sys/wait.h>

#include <chrono>
#include <system_error>

#include "platform/browser.hpp"
#include "platform/posix/spawn.hpp"

namespace vorena::platform {

namespace {

// xdg-open usually hands over and exits at once; a browser started in its place may keep
// running, so the opener waits only this long before treating the launch as done.
constexpr std::chrono::seconds kHandOver{3};

}  // namespace

Status SystemBrowserOpener::open(const std::string& url) {
  pid_t pid = -1;
  if (int rc = posix::start({"xdg-open", {url}, {}}, pid); rc != 0)
    return Error{ErrorCode::Unavailable, "xdg-open: " + std::system_category().message(rc)};
  const auto s = posix::waitAtMost(pid, kHandOver);
  if (!s || (WIFEXITED(*s) && WEXITSTATUS(*s) == 0)) return okStatus();
  if (WIFEXITED(*s)) return Error{ErrorCode::Unavailable, "xdg-open a échoué (code " + std::to_string(WEXITSTATUS(*s)) + ")"};
  return Error{ErrorCode::Failed, "xdg-open interrompu (signal " + std::to_string(WTERMSIG(*s)) + ")"};
}

}  // namespace vorena::platform
