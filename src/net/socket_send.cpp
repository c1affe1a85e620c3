#include "net/socket_send.hpp"

#include <sys/socket.h>

namespace vorena::net {

ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size, int flags) {
#if defined(MSG_NOSIGNAL)
  return ::send(fd, data, size, flags | MSG_NOSIGNAL);
#elif defined(SO_NOSIGPIPE)
  // Set on every send: cheap, and a socket handed over from elsewhere is covered too.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
  return ::send(fd, data, size, flags);
#else
#error "no way to send on a socket without SIGPIPE on this system"
#endif
}

}  // namespace vorena::net
