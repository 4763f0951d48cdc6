#include "platform/linux/qt_run_loop.h"

#include <QMetaObject>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace hushgate {

// A tick re-arms itself twice a second for as long as the program runs: a timer
// id on one long-lived object costs no allocation, connection or deferred
// delete per perform, and so no extra turn of the event loop.
class QtRunLoop::TimerHost : public QObject {
 public:
  explicit TimerHost(QtRunLoop& runLoop) : runLoop_(runLoop) {}

 protected:
  void timerEvent(QTimerEvent* event) override { runLoop_.fired(event->timerId()); }

 private:
  QtRunLoop& runLoop_;
};

QtRunLoop::QtRunLoop() : context_(std::make_unique<TimerHost>(*this)) {}

QtRunLoop::~QtRunLoop() { shutDown(); }

void QtRunLoop::performOnMainThread(std::function<void()> work) {
  // Posting an event is thread-safe; the functor runs in the context's thread.
  QMetaObject::invokeMethod(
      context_.get(),
      [this, work = std::move(work)] {
        if (!stopped_.load(std::memory_order_acquire)) work();
      },
      Qt::QueuedConnection);
}

void QtRunLoop::performAfterDelay(const void* target, double delaySeconds, const std::vector<std::string>&,
                                  std::function<void()> work) {
  if (stopped_.load(std::memory_order_acquire)) return;
  double ms = std::isfinite(delaySeconds) ? std::clamp(delaySeconds * 1000.0, 0.0, 2147483647.0) : 0.0;
  const int id = context_->startTimer(static_cast<int>(std::lround(ms)), Qt::PreciseTimer);
  if (id == 0) return;
  pending_.emplace(id, Pending{target, std::move(work)});
}

void QtRunLoop::fired(int timerId) {
  context_->killTimer(timerId);
  auto found = pending_.find(timerId);
  if (found == pending_.end()) return;
  // Out of the table first: the work may cancel or re-arm its own target.
  std::function<void()> work = std::move(found->second.work);
  pending_.erase(found);
  if (!stopped_.load(std::memory_order_acquire)) work();
}

void QtRunLoop::cancelPerforms(const void* target) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.target == target) {
      context_->killTimer(it->first);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void QtRunLoop::sleepForTimeInterval(double seconds) {
  if (!(seconds > 0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void QtRunLoop::shutDown() {
  stopped_.store(true, std::memory_order_release);
  for (const auto& [id, pending] : pending_) context_->killTimer(id);
  pending_.clear();
}

}  // namespace hushgate
