#include "platform/sim/sim_run_loop.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace hushgate::sim {

namespace {
// A request that re-arms itself with no delay would hold time still forever.
constexpr int kMaxFiresPerAdvance = 1'000'000;
}  // namespace

SimRunLoop::SimRunLoop(ManualClock& clock, CallRecord& record)
    : clock_(clock), record_(record), mainThread_(std::this_thread::get_id()) {}

void SimRunLoop::performOnMainThread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  mainQueue_.push_back(std::move(work));
  ++mainThreadPerforms_;
}

void SimRunLoop::performAfterDelay(const void* target, double delaySeconds, const std::vector<std::string>& modes,
                                   std::function<void()> work) {
  checkMainThread();
  record_.append("runLoop.performAfterDelay");
  Delayed entry;
  entry.request = DelayedRequest{target, clock_.now() + delaySeconds, delaySeconds, modes};
  entry.sequence = nextSequence_++;
  entry.work = std::move(work);
  delayed_.push_back(std::move(entry));
}

void SimRunLoop::cancelPerforms(const void* target) {
  checkMainThread();
  record_.append("runLoop.cancelPerforms");
  std::erase_if(delayed_, [&](const Delayed& entry) { return entry.request.target == target; });
}

void SimRunLoop::sleepForTimeInterval(double seconds) {
  checkMainThread();
  char line[64];
  std::snprintf(line, sizeof line, "runLoop.sleepForTimeInterval %g", seconds);
  record_.append(line);
  sleeps_.push_back(seconds);
  if (seconds > 0) clock_.advance(seconds);
}

bool SimRunLoop::takeMainWork(std::function<void()>& work) {
  if (beforeRunHook_) beforeRunHook_();
  std::lock_guard lock(mutex_);
  if (mainQueue_.empty()) return false;
  work = std::move(mainQueue_.front());
  mainQueue_.pop_front();
  return true;
}

int SimRunLoop::runPending() {
  int ran = 0;
  std::function<void()> work;
  while (!stopped_ && takeMainWork(work)) {
    work();
    ++ran;
  }
  return ran;
}

bool SimRunLoop::fireNextDelayed() {
  if (stopped_ || delayed_.empty()) return false;
  auto next = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
    if (a.request.due != b.request.due) return a.request.due < b.request.due;
    return a.sequence < b.sequence;
  });
  Delayed entry = std::move(*next);
  delayed_.erase(next);
  if (entry.request.due > clock_.now()) clock_.advanceTo(entry.request.due);
  entry.work();
  runPending();
  return true;
}

int SimRunLoop::advanceTo(double uptime) {
  if (uptime < clock_.now()) throw std::invalid_argument("SimRunLoop::advanceTo: time cannot go backwards");
  runPending();
  int fired = 0;
  while (!stopped_) {
    bool due = std::any_of(delayed_.begin(), delayed_.end(),
                           [&](const Delayed& entry) { return entry.request.due <= uptime; });
    if (!due) break;
    if (++fired > kMaxFiresPerAdvance) throw std::runtime_error("SimRunLoop::advanceTo: delayed requests never end");
    fireNextDelayed();
  }
  if (uptime > clock_.now()) clock_.advanceTo(uptime);
  return fired;
}

std::vector<SimRunLoop::DelayedRequest> SimRunLoop::pendingDelayed() const {
  std::vector<const Delayed*> order;
  for (const auto& entry : delayed_) order.push_back(&entry);
  std::sort(order.begin(), order.end(), [](const Delayed* a, const Delayed* b) {
    if (a->request.due != b->request.due) return a->request.due < b->request.due;
    return a->sequence < b->sequence;
  });
  std::vector<DelayedRequest> result;
  for (const Delayed* entry : order) result.push_back(entry->request);
  return result;
}

std::size_t SimRunLoop::pendingMainCount() const {
  std::lock_guard lock(mutex_);
  return mainQueue_.size();
}

int SimRunLoop::mainThreadPerformCount() const {
  std::lock_guard lock(mutex_);
  return mainThreadPerforms_;
}

void SimRunLoop::checkMainThread() {
  if (!isMainThread()) ++offMainThreadCalls_;
}

}  // namespace hushgate::sim
