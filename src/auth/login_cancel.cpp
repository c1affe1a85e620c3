#include "auth/login_cancel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace vorena::auth {

LoginCancel::LoginCancel() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("sign-in cancel pipe");
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
}

LoginCancel::~LoginCancel() {
  ::close(readFd_);
  ::close(writeFd_);
}

void LoginCancel::cancel() {
  if (attempts_.load() == 0) return;
  const char byte = 1;
  // A full pipe already says "cancelled".
  [[maybe_unused]] auto written = ::write(writeFd_, &byte, 1);
}

LoginCancel::Attempt::Attempt(LoginCancel& owner) : owner_(owner) { ++owner_.attempts_; }

LoginCancel::Attempt::~Attempt() {
  // The last attempt out empties the pipe, so that the next one starts uncancelled.
  if (--owner_.attempts_ != 0) return;
  char sink[64];
  while (::read(owner_.readFd_, sink, sizeof sink) > 0) {
  }
}

bool LoginCancel::Attempt::cancelled() const {
  pollfd p{owner_.readFd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace vorena::auth
