// Sending to a peer that hung up fails the send instead of raising SIGPIPE, which would end the
// whole host (and this test program).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/socket_send.hpp"

namespace {

TEST(SocketSend, APeerThatHungUpFailsTheSendWithEpipe) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  ::close(ends[1]);
  const char data[] = "reçu";
  for (int flags : {0, static_cast<int>(MSG_DONTWAIT)}) {
    errno = 0;
    EXPECT_EQ(vorena::net::sendWithoutSignal(ends[0], data, sizeof data, flags), -1) << flags;
    EXPECT_EQ(errno, EPIPE) << flags;
  }
  ::close(ends[0]);
}

}  // namespace
