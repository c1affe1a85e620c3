#pragma once
// Ending or restarting the running program. Called on the main thread.
namespace vorena::platform {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace vorena::platform
