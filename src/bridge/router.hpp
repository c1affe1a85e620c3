#pragma once
// The command router: every call from the UI (window or test harness) comes through here.
//
// Threading: `call` may be made on any thread (in the app, the main thread, or the bridge
// endpoint's intake thread for large messages); it converts arguments and checks the ACL
// synchronously, then runs the command on the worker pool, the runtime, or the main-thread
// poster (Inline bodies run on the calling thread, so they must be thread-safe). `reply` is invoked exactly once,
// from whichever thread finished the work; callers marshal it where they need it.
// Commands are registered before the first call; registration is not thread-safe.
// Each module registers its own commands in one function, the body beside its name, argument
// kinds, worker and failure prefix (see plugins/sql/sql_plugin.hpp).
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/blocking_pool.hpp"
#include "base/result.hpp"

namespace vorena::bridge {

using Outcome = Result<Json>;
using Reply = std::function<void(Outcome)>;

enum class Worker {
  Blocking,    // whole body on one worker of the blocking pool
  Async,       // ordinary task on the runtime; body answers through its Reply
  MainThread,  // must touch the window: posted to the main loop
  Inline,      // constant answers only (no I/O, no waiting): answered on the calling thread
};

using SyncHandler = std::function<Outcome(const Json& args)>;  // Blocking, MainThread, Inline
using AsyncHandler = std::function<void(const Json& args, Reply reply)>;

enum class Access {
  Window,    // the application's page may call it (the ACL's default)
  HostOnly,  // registered for the host's own use; refused to every caller
};

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  Worker worker = Worker::Blocking;
  // Prefix of the text used when the worker dies ("Tâche … interrompue:"); empty: the cause alone.
  std::string failurePrefix;
  SyncHandler handler;            // Blocking, MainThread and Inline
  AsyncHandler asyncHandler;      // Async
  Access access = Access::Window;
};

class Router {
 public:
  using MainPoster = std::function<void(std::function<void()>)>;

  Router(WorkerPool& blocking, WorkerPool& runtime, MainPoster mainPoster);

  // Throws std::logic_error for a spec without the body its worker runs or a name taken twice:
  // both are faults of the program, found by the first start or test.
  void add(CommandSpec spec);

  bool has(const std::string& name) const { return commands_.count(name) != 0; }
  // Every registered name, in registration order.
  const std::vector<std::string>& commandNames() const { return order_; }

  // `args` is taken by value: a caller done with its message moves it in, and nothing is copied.
  void call(const std::string& name, Json args, Reply reply) const;

 private:
  WorkerPool& blocking_;
  WorkerPool& runtime_;
  MainPoster mainPoster_;
  std::map<std::string, CommandSpec> commands_;
  std::vector<std::string> order_;
  std::set<std::string> acl_;  // the names the page may call
};

// Text of a worker that died: prefix + " " + what it died of.
std::string workerFailureText(const std::string& prefix, const std::string& cause);

}  // namespace vorena::bridge
