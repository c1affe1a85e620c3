#pragma once
// Sending on a socket without the signal a peer that hung up would raise: SIGPIPE ends the whole
// host, so every socket sender of the host goes through here. Any thread; no state of its own.
#include <sys/types.h>

#include <cstddef>

namespace vorena::net {

// ::send with SIGPIPE kept from being raised (MSG_NOSIGNAL where the system has it, SO_NOSIGPIPE
// on the socket elsewhere); a peer that hung up fails the send with EPIPE instead. `flags` as for
// ::send; the result and errno as ::send gives them. `fd` must be a connected stream socket.
ssize_t sendWithoutSignal(int fd, const void* data, std::size_t size, int flags = 0);

}  // namespace vorena::net
