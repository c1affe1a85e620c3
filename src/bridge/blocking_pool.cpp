/*
 * Runs posted jobs on an asio thread pool kept behind Impl, so that the header does not pull in
 * asio.
 */
#include "bridge/blocking_pool.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace vorena::bridge {

struct WorkerPool::Impl {
  explicit Impl(std::size_t n) : pool(n) {}
  asio::thread_pool pool;
};

WorkerPool::WorkerPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

WorkerPool::~WorkerPool() {
  // stop has to precede join, which would otherwise wait for the queued jobs too.
  impl_->pool.stop();
  impl_->pool.join();
}

void WorkerPool::post(std::function<void()> job) { asio::post(impl_->pool, std::move(job)); }

}  // namespace vorena::bridge
