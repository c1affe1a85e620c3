#pragma once
// Waiting without holding a thread: the Bluetooth commands pause between search attempts and
// after each chunk, and a paused command must not keep a worker of the runtime asleep.
#include <chrono>
#include <functional>
#include <memory>

namespace vorena::printing {

class BluetoothTimer {
 public:
  virtual ~BluetoothTimer() = default;
  // Runs `job` once, `delay` from now, on the timer's own thread. Jobs must not block.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
};

// One thread for every pending wait. Destruction drops the waits not yet due and joins.
std::unique_ptr<BluetoothTimer> makeBluetoothTimer();

}  // namespace vorena::printing
