#pragma once

#include <memory>

#include "app/app_delegate.h"
#include "platform/sim/sim_platform.h"

namespace hushgate::test {

// A later run of the program on a fresh machine that keeps only what the user
// defaults of an earlier run held: its settings, its log and its unlock memory.
// Wait for the earlier machine's listener thread to go idle before making one,
// so no late callback of that machine reaches this run's delegate.
class NextStart {
 public:
  explicit NextStart(const sim::SimUserDefaults& earlier) {
    for (const auto& [key, value] : earlier.values()) sim.defaults().preset(key, value);
    for (const auto& [uid, unlocked] : earlier.deviceMemory()) sim.defaults().presetDeviceUnlocked(uid, unlocked);
  }
  ~NextStart() {
    sim.audio().waitForListenersIdle();
    delegate.reset();
  }
  NextStart(const NextStart&) = delete;
  NextStart& operator=(const NextStart&) = delete;

  void start() {
    delegate = std::make_unique<AppDelegate>(sim.platform());
    sim.application().run(0, nullptr, *delegate);
    sim.runLoop().runPending();
  }

  sim::SimPlatform sim;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace hushgate::test
