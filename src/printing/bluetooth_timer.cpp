/*
 * Runs each delayed job as the completion handler of an asio timer, on one background thread that
 * sits in io_context::run(). The work guard keeps run() from returning while no wait is pending.
 * Jobs run one after another, so a slow one delays those due after it.
 */
#include "printing/bluetooth_timer.hpp"

#include <memory>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

namespace vorena::printing {

namespace {

class AsioTimer final : public BluetoothTimer {
 public:
  AsioTimer() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~AsioTimer() override {
    io_.stop();
    thread_.join();
  }

  void after(std::chrono::milliseconds delay, std::function<void()> job) override {
    auto timer = std::make_shared<asio::steady_timer>(io_, delay);
    // The handler holds the shared_ptr to its own timer: without it the timer would die when
    // after() returns, which cancels the wait.
    timer->async_wait([timer, job = std::move(job)](const std::error_code& cancelled) {
      if (!cancelled) job();
    });
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  // Declared last so that io_ and guard_ exist before the thread enters run().
  std::thread thread_;
};

}  // namespace

std::unique_ptr<BluetoothTimer> makeBluetoothTimer() { return std::make_unique<AsioTimer>(); }

}  // namespace vorena::printing
