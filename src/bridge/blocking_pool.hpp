#pragma once
// Worker threads for command work that blocks (network, files, keychain, printing) and a
// small runtime for ordinary tasks. Thread-safe; jobs may be posted from any thread.
// Destruction stops accepting jobs and joins the workers (queued jobs that never started
// are dropped — only happens at process exit).
#include <cstddef>
#include <functional>
#include <memory>

namespace vorena::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorena::bridge
