#pragma once
// One outside opening per user gesture. WebKit marks every navigation a script starts while a
// click is being handled (and in timers it sets within the next second) as the user's own, so one
// click could start any number of them. An opening spends the budget; the window's next input
// event (a key, a button or a touch pressed) restores it, and so do two quiet seconds, well past
// the second in which a script may still claim the earlier gesture. (Input that reaches the page
// without passing through the window, as a WebDriver session's, thus opens one window per click
// at most every two seconds.) Not thread-safe: the window's main thread only.
#include <chrono>
#include <optional>

namespace vorena::web {

class GestureBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuiet{2000};

  // The user pressed a key, a mouse button or touched the window.
  void userInput() { lastOpening_.reset(); }

  // True when an opening at `now` may go on; it then spends the budget.
  bool spend(Clock::time_point now = Clock::now()) {
    if (lastOpening_ && now - *lastOpening_ < kQuiet) return false;
    lastOpening_ = now;
    return true;
  }

 private:
  std::optional<Clock::time_point> lastOpening_;
};

}  // namespace vorena::web
