#pragma once
// The bridge's end in the window, the same for every window system: takes the page's posted
// messages, checks them with the envelope, routes them and answers with the envelope's reply.
// A backend only carries the strings (receive one, post one back).
//
// Threading: `script` and `receive` are called on the main thread. Small messages are opened and
// routed there; large ones on one intake thread of the endpoint's own, which keeps them in the
// order they were posted. Replies always reach `reply` on the main thread, through the poster.
// The router and the poster's loop must outlive the endpoint.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "bridge/blocking_pool.hpp"
#include "bridge/envelope.hpp"
#include "bridge/router.hpp"
#include "platform/shell.hpp"

namespace vorena::bridge {

class Endpoint final : public platform::PageMessages {
 public:
  // Messages from this size on are opened off the main thread: a page of statements is
  // megabytes of JSON, and the window keeps handling the other calls meanwhile.
  static constexpr std::size_t kIntakeThreshold = 64 * 1024;

  Endpoint(const Router& router, Router::MainPoster toMain, std::shared_ptr<spdlog::logger> log);

  std::string script() const override { return envelope_.script(); }
  void receive(std::string message, bool fromOwnPage, Reply reply) override;

 private:
  // Opens, checks and routes one message; any thread.
  void dispatch(std::string_view message, bool fromOwnPage, Reply reply);

  Envelope envelope_;
  const Router& router_;
  Router::MainPoster toMain_;
  std::shared_ptr<spdlog::logger> log_;
  WorkerPool intake_{1};  // last: joined before the members its jobs use go away
};

}  // namespace vorena::bridge
