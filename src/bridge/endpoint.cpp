/*
 * Takes a posted message through the envelope's check to the router and hands the answer back
 * through the main-thread poster. The message's size picks the thread that runs dispatch, so a
 * small call can overtake a large one posted before it.
 */
#include "bridge/endpoint.hpp"

namespace vorena::bridge {

Endpoint::Endpoint(const Router& router, Router::MainPoster toMain, std::shared_ptr<spdlog::logger> log)
    : router_(router), toMain_(std::move(toMain)), log_(std::move(log)) {}

void Endpoint::receive(std::string message, bool fromOwnPage, Reply reply) {
  if (message.size() < kIntakeThreshold) {
    dispatch(message, fromOwnPage, std::move(reply));
    return;
  }
  intake_.post([this, message = std::move(message), fromOwnPage, reply = std::move(reply)]() mutable {
    dispatch(message, fromOwnPage, std::move(reply));
  });
}

void Endpoint::dispatch(std::string_view message, bool fromOwnPage, Reply reply) {
  auto answer = [this, reply = std::move(reply)](Outcome outcome) {
    // The reply text is built here, on the thread that finished the command; the main thread only
    // passes on the ready string.
    toMain_([reply, text = Envelope::reply(outcome)]() mutable { reply(std::move(text)); });
  };
  auto call = envelope_.open(message, fromOwnPage);
  if (!call) {
    if (call.code() == ErrorCode::Forbidden) log_->warn("bridge: appel refusé (cadre ou origine non autorisés)");
    answer(call.failure());
    return;
  }
  router_.call(call.value().command, std::move(call.value().args), std::move(answer));
}

}  // namespace vorena::bridge
