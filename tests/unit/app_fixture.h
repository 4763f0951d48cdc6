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

  // Input-only microphones "A", "B" ... with the given stored lock flags.
  std::vector<AudioObjectID> addLetteredMicrophones(const std::vector<bool>& locked) {
    std::vector<AudioObjectID> ids;
    for (std::size_t i = 0; i < locked.size(); ++i) {
      const std::string name(1, static_cast<char>('A' + i));
      ids.push_back(addMicrophone(name, name));
      sim.defaults().presetDeviceUnlocked(name, !locked[i]);
    }
    return ids;
  }

  // Input-only microphones "Mic 0", "Mic 1" ... (UIDs "mic-0" ...) with the given stored lock flags.
  std::vector<AudioObjectID> addNumberedMicrophones(const std::vector<bool>& locked) {
    std::vector<AudioObjectID> ids;
    for (std::size_t i = 0; i < locked.size(); ++i) {
      const std::string uid = "mic-" + std::to_string(i);
      ids.push_back(addMicrophone(uid, "Mic " + std::to_string(i)));
      sim.defaults().presetDeviceUnlocked(uid, !locked[i]);
    }
    return ids;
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

  // One event-log entry without its time stamp, with the image it carries.
  struct LoggedEvent {
    std::string text;
    const Image* image = nullptr;
    bool operator==(const LoggedEvent&) const = default;
  };
  // Remembers the log and the delivered notifications, so a test can look at
  // what one step announced and nothing else.
  void markAnnouncements() {
    markedLog_ = delegate->eventLog();
    markedNotifications_ = sim.notifications().delivered().size();
  }
  // The notifications delivered since markAnnouncements(), oldest first.
  std::vector<UserNotification> notificationsSinceMark() {
    std::vector<UserNotification> result;
    const auto& delivered = sim.notifications().delivered();
    for (std::size_t i = markedNotifications_; i < delivered.size(); ++i) result.push_back(delivered[i].notification);
    return result;
  }
  // The log entries added since markAnnouncements(), oldest first: the log
  // shifts towards the old end, so the new entries are the ones above the
  // place where the marked log starts again.
  std::vector<LoggedEvent> logSinceMark() const {
    const EventLog& now = delegate->eventLog();
    int added = 0;
    for (; added < LogCapacity; ++added) {
      bool shifted = true;
      for (int i = added; i < LogCapacity && shifted; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        const auto old = static_cast<std::size_t>(i - added);
        shifted = now.logTexts[slot] == markedLog_.logTexts[old] && now.logImages[slot] == markedLog_.logImages[old];
      }
      if (shifted) break;
    }
    std::vector<LoggedEvent> result;
    for (int i = added - 1; i >= 0; --i) result.push_back({logEntry(i), now.logImages[static_cast<std::size_t>(i)]});
    return result;
  }
  std::vector<std::string> notificationTitlesSinceMark() {
    std::vector<std::string> titles;
    for (const auto& notification : notificationsSinceMark()) titles.push_back(notification.title);
    return titles;
  }
  std::vector<std::string> logTextsSinceMark() const {
    std::vector<std::string> texts;
    for (const auto& event : logSinceMark()) texts.push_back(event.text);
    return texts;
  }

  sim::SimPlatform sim;
  std::unique_ptr<AppDelegate> delegate;

 private:
  EventLog markedLog_;
  std::size_t markedNotifications_ = 0;
};

}  // namespace hushgate::test
