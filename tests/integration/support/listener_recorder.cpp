/*
 * Collects property listener calls in one list guarded by a mutex, so a test can count, copy or
 * await them while other threads deliver more. `proc` appends and then wakes the waiters, which
 * count the whole list again. Calls stay until `clear`, so earlier ones still satisfy a later
 * wait.
 */
#include "tests/integration/support/listener_recorder.h"

namespace hushgate::test {
namespace {

bool matches(const ListenerRecorder::Call& call, AudioObjectID object, uint32_t selector, int64_t element) {
  return call.object == object && call.address.selector == selector &&
         (element < 0 || call.address.element == static_cast<uint32_t>(element));
}

}  // namespace

OSStatus ListenerRecorder::proc(AudioObjectID object, uint32_t addressCount,
                                const AudioObjectPropertyAddress* addresses, void* recorder) {
  auto& self = *static_cast<ListenerRecorder*>(recorder);
  {
    std::lock_guard lock(self.mutex_);
    // One call may report several addresses; each gets its own entry, so three addresses count as
    // three.
    for (uint32_t i = 0; i < addressCount; ++i)
      self.calls_.push_back({object, addresses[i], std::this_thread::get_id(), std::chrono::steady_clock::now()});
  }
  // Notified after the lock is released, so a woken waiter need not block on it.
  self.changed_.notify_all();
  return 0;
}

int ListenerRecorder::count(AudioObjectID object, uint32_t selector, int64_t element) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const Call& call : calls_) n += matches(call, object, selector, element) ? 1 : 0;
  return n;
}

bool ListenerRecorder::waitFor(AudioObjectID object, uint32_t selector, int atLeast, int64_t element,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The matches are counted here because `count` would lock the mutex this thread already holds.
  return changed_.wait_for(lock, timeout, [&] {
    int n = 0;
    for (const Call& call : calls_) n += matches(call, object, selector, element) ? 1 : 0;
    return n >= atLeast;
  });
}

std::vector<ListenerRecorder::Call> ListenerRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ListenerRecorder::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace hushgate::test
