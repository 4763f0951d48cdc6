#include "platform/sim/listener_dispatcher.h"

namespace hushgate::sim {

ListenerDispatcher::ListenerDispatcher() : thread_([this] { run(); }) {}

ListenerDispatcher::~ListenerDispatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ListenerDispatcher::enqueue(const Delivery& delivery) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(delivery);
  }
  wake_.notify_one();
}

void ListenerDispatcher::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void ListenerDispatcher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Deliveries still queued at destruction are dropped: their receivers are
    // being torn down with the platform.
    if (stopping_) break;
    Delivery delivery = queue_.front();
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    delivery.proc(delivery.object, 1, &delivery.address, delivery.clientData);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  queue_.clear();
  busy_ = false;
  idle_.notify_all();
}

}  // namespace hushgate::sim
