#include "bridge/router.hpp"

#include <exception>
#include <memory>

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
    return Error{workerFailureText(spec.failurePrefix, e.what())};
  } catch (...) {
    return Error{workerFailureText(spec.failurePrefix, "panique inconnue")};
  }
}

}  // namespace

Router::Router(WorkerPool& blocking, WorkerPool& runtime, MainPoster mainPoster)
    : blocking_(blocking), runtime_(runtime), mainPoster_(std::move(mainPoster)) {}

void Router::add(CommandSpec spec) {
  std::string name = spec.name;
  commands_.insert_or_assign(std::move(name), std::move(spec));
}

void Router::allow(const std::string& operation) { acl_.insert(operation); }

std::vector<std::string> Router::ownCommands() const {
  std::vector<std::string> names;
  for (const auto& [name, spec] : commands_)
    if (spec.own) names.push_back(name);
  return names;
}

void Router::call(const std::string& name, const Json& args, Reply reply) const {
  auto found = commands_.find(name);
  if (found == commands_.end()) {
    reply(Error{"Command " + name + " not found"});
    return;
  }
  const CommandSpec& spec = found->second;
  if (!spec.own && !acl_.count(name)) {
    reply(Error{"Command " + name + " not allowed by ACL"});
    return;
  }
  auto converted = convertArgs(name, spec.args, args);
  if (!converted) {
    reply(Error{converted.error()});
    return;
  }
  // Specs live as long as the router, which outlives the pools' work by construction order.
  auto shared = std::make_shared<Json>(std::move(converted.value()));
  switch (spec.worker) {
    case Worker::Blocking:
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
          reply(Error{workerFailureText(spec.failurePrefix, e.what())});
        }
      });
      break;
  }
}

}  // namespace vorena::bridge
