#include "platform/linux/qt_run_loop.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace hushgate {

QtRunLoop::QtRunLoop() : context_(std::make_unique<QObject>()) {}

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
  auto* timer = new QTimer(context_.get());
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(static_cast<int>(std::lround(ms)));
  QObject::connect(timer, &QTimer::timeout, context_.get(), [this, target, timer, work = std::move(work)] {
    fired(target, timer);
    if (!stopped_.load(std::memory_order_acquire)) work();
    // The work may have cancelled or re-armed its target; this timer is no
    // longer tracked either way.
    timer->deleteLater();
  });
  timers_[target].push_back(timer);
  timer->start();
}

void QtRunLoop::fired(const void* target, QTimer* timer) {
  auto found = timers_.find(target);
  if (found == timers_.end()) return;
  auto& list = found->second;
  list.erase(std::remove(list.begin(), list.end(), timer), list.end());
  if (list.empty()) timers_.erase(found);
}

void QtRunLoop::cancelPerforms(const void* target) {
  auto found = timers_.find(target);
  if (found == timers_.end()) return;
  std::vector<QTimer*> list = std::move(found->second);
  timers_.erase(found);
  for (QTimer* timer : list) {
    timer->stop();
    timer->deleteLater();
  }
}

void QtRunLoop::sleepForTimeInterval(double seconds) {
  if (!(seconds > 0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void QtRunLoop::shutDown() {
  stopped_.store(true, std::memory_order_release);
  for (auto& [target, list] : timers_)
    for (QTimer* timer : list) timer->stop();
  timers_.clear();
}

}  // namespace hushgate
