#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hushgate {

inline const std::string kRunLoopCommonModes = "kCFRunLoopCommonModes";
inline const std::string kDefaultRunLoopMode = "kCFRunLoopDefaultMode";

class RunLoop {
 public:
  virtual ~RunLoop() = default;

  // Queues `work` to run later on the main thread; never runs it inline. Safe to
  // call from any thread.
  virtual void performOnMainThread(std::function<void()> work) = 0;
  // Main thread only: runs `work` on the main thread after `delaySeconds`, in the
  // given run-loop modes. `target` groups requests for cancelPerforms.
  virtual void performAfterDelay(const void* target, double delaySeconds, const std::vector<std::string>& modes,
                                 std::function<void()> work) = 0;
  // Cancels every pending delayed request made for `target`.
  virtual void cancelPerforms(const void* target) = 0;
  // Blocks the calling thread without running the event loop.
  virtual void sleepForTimeInterval(double seconds) = 0;
};

}  // namespace hushgate
