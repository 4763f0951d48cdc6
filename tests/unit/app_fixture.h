#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "platform/sim/sim_platform.h"

namespace hushgate::test {

// A fresh simulated machine and a fresh delegate per test. The platform is
// declared first so it outlives the delegate, and the listener thread is
// drained before the delegate goes.
class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    // A settings file from this version, so start-up shows no About box unless
    // a test asks for a first start.
    sim.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
  }
  ~AppFixture() override {
    sim.audio().waitForListenersIdle();
    delegate.reset();
  }

  // A microphone with a working mute control and no output streams.
  AudioObjectID addMicrophone(const std::string& uid, const std::string& name, bool inputOnly = true) {
    sim::SimAudioDevice device;
    device.uid = uid;
    device.name = name;
    device.outputStreams = inputOnly ? 0 : 2;
    device.channelVolume = 0.5f;
    return sim.audio().addDevice(device);
  }

  void start() {
    delegate = std::make_unique<AppDelegate>(sim.platform());
    sim.application().run(0, nullptr, *delegate);
    settle();
  }

  // Delivers every listener callback and the main-thread work it queues.
  void settle() { sim.runLoop().runPending(); }

  void perform(const std::string& action) {
    ASSERT_TRUE(delegate->respondsToAction(action)) << action;
    delegate->performAction(action);
    settle();
  }

  std::vector<std::string> notificationTitles() { return sim.notifications().titles(); }
  // The log text of slot `i` without its time stamp.
  std::string logEntry(int i) const {
    const std::string& text = delegate->eventLog().logTexts[static_cast<size_t>(i)];
    auto dash = text.rfind(" - ");
    return dash == std::string::npos ? text : text.substr(0, dash);
  }
  MenuItem* menuItem(int position) const { return delegate->statusMenu()->itemAtIndex(position - 1); }

  sim::SimPlatform sim;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace hushgate::test
