#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate::test {

// Listener procs that write down each call (object, address, thread) so a test can
// wait for the calls it expects. Pass `this` as the client data of `proc`.
class ListenerRecorder {
 public:
  struct Call {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    std::thread::id thread;
    std::chrono::steady_clock::time_point at;
  };

  static OSStatus proc(AudioObjectID object, uint32_t addressCount, const AudioObjectPropertyAddress* addresses,
                       void* recorder);

  // Calls recorded so far for this object and selector (any element when `element` is negative).
  int count(AudioObjectID object, uint32_t selector, int64_t element = -1) const;
  // Waits until there are at least `atLeast` such calls; false after the timeout.
  bool waitFor(AudioObjectID object, uint32_t selector, int atLeast, int64_t element = -1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::vector<Call> calls() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
};

}  // namespace hushgate::test
