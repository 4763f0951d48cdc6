#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio_hardware.h"

namespace hushgate::sim {

// The simulated audio service's notification thread: listener procs queued here
// are called one after another from a thread of its own, never from the thread
// that caused the change, as the real service does.
class ListenerDispatcher {
 public:
  struct Delivery {
    AudioObjectPropertyListenerProc proc = nullptr;
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address;
    void* clientData = nullptr;
  };

  ListenerDispatcher();
  ~ListenerDispatcher();
  ListenerDispatcher(const ListenerDispatcher&) = delete;
  ListenerDispatcher& operator=(const ListenerDispatcher&) = delete;

  void enqueue(const Delivery& delivery);
  // Blocks until every queued proc has been called and returned. Never call it
  // from inside a proc.
  void waitUntilIdle();
  std::thread::id threadId() const { return thread_.get_id(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Delivery> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace hushgate::sim
