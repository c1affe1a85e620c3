/*
 * Keeps the table of commands and runs each call in the place its spec names. call looks up the
 * name, tests the ACL and converts the arguments on the calling thread, answering at once if one
 * of these fails; after that the worker kind decides where the body runs. Synchronous bodies go
 * through runGuarded, which turns an exception into an Interrupted error.
 */
#include "bridge/router.hpp"

#include <exception>
#include <memory>
#include <stdexcept>

namespace vorena::bridge {

std::string workerFailureText(const std::string& prefix, const std::string& cause) {
  if (prefix.empty()) return cause;
  return prefix + " " + cause;
}

namespace {

// Runs a synchronous body and turns an escaped exception into the worker-failure text.
Outcome runGuarded(const CommandSpec& spec, const Json& args) {
  try {
    return spec.handler(args);
  } catch (const std::exception& e) {
    return Error{ErrorCode::Interrupted, workerFailureText(spec.failurePrefix, e.what())};
  } catch (...) {
    return Error{ErrorCode::Interrupted, workerFailureText(spec.failurePrefix, "panique inconnue")};
  }
}

}  // namespace

Router::Router(WorkerPool& blocking, WorkerPool& runtime, MainPoster mainPoster)
    : blocking_(blocking), runtime_(runtime), mainPoster_(std::move(mainPoster)) {}

void Router::add(CommandSpec spec) {
  const bool async = spec.worker == Worker::Async;
  if (async ? !spec.asyncHandler : !spec.handler)
    throw std::logic_error("command " + spec.name + " registered without its body");
  // This test and the one above come before the first insertion, so a refused spec leaves all
  // three containers unchanged.
  if (commands_.count(spec.name)) throw std::logic_error("command " + spec.name + " registered twice");
  std::string name = spec.name;
  order_.push_back(name);
  if (spec.access == Access::Window) acl_.insert(name);
  commands_.emplace(std::move(name), std::move(spec));
}

void Router::call(const std::string& name, Json args, Reply reply) const {
  auto found = commands_.find(name);
  if (found == commands_.end()) {
    reply(Error{ErrorCode::NotFound, "Command " + name + " not found"});
    return;
  }
  const CommandSpec& spec = found->second;
  // A HostOnly command is in commands_ but not in acl_, so it gets Forbidden where an unknown name
  // gets NotFound.
  if (!acl_.count(name)) {
    reply(Error{ErrorCode::Forbidden, "Command " + name + " not allowed by ACL"});
    return;
  }
  auto converted = convertArgs(name, spec.args, std::move(args));
  if (!converted) {
    reply(converted.failure());
    return;
  }
  // Specs live as long as the router, which outlives the pools' work by construction order.
  auto shared = std::make_shared<Json>(std::move(converted.value()));
  switch (spec.worker) {
    case Worker::Blocking:
      // The job holds its own copies of shared and reply, since call may return before it runs.
      // reply is called outside runGuarded's try, so an exception from it is not answered as a
      // failure of the command.
      blocking_.post([&spec, shared, reply] { reply(runGuarded(spec, *shared)); });
      break;
    case Worker::Inline:
      reply(runGuarded(spec, *shared));
      break;
    case Worker::MainThread:
      mainPoster_([&spec, shared, reply] { reply(runGuarded(spec, *shared)); });
      break;
    case Worker::Async:
      runtime_.post([&spec, shared, reply] {
        try {
          spec.asyncHandler(*shared, reply);
        } catch (const std::exception& e) {
          reply(Error{ErrorCode::Interrupted, workerFailureText(spec.failurePrefix, e.what())});
        }
      });
      break;
  }
}

}  // namespace vorena::bridge
