// The engine's typed events: what fires, in which order, and that the
// announcements have already been made when a subscriber hears of it.
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

using Kind = EngineEventKind;

const DeviceUser kRecorder{"Recorder", 4242, "recorder"};
const DeviceUser kBrowser{"Browser", 77, "browser"};

class EngineEventsTest : public AppFixture {
 protected:
  void SetUp() override {
    desk_ = addMicrophone("desk", "Desk");
    headset_ = addMicrophone("headset", "Headset");
    sim.defaults().presetDeviceUnlocked("desk", true);
    sim.defaults().presetDeviceUnlocked("headset", true);
    start();
    delegate->engineEvents().subscribe([this](const EngineEvent& event) {
      // Who records is told apart from the transitions, and checked on its own.
      if (event.kind == Kind::RecordersChanged) {
        listeners_.push_back(event);
        return;
      }
      events_.push_back(event);
      newestLog_.push_back(logEntry(0));
    });
  }

  // The events since the last call, and nothing before.
  std::vector<EngineEvent> take() {
    std::vector<EngineEvent> taken;
    taken.swap(events_);
    newestLog_.clear();
    return taken;
  }

  AudioObjectID desk_ = 0;
  AudioObjectID headset_ = 0;
  std::vector<EngineEvent> events_;
  std::vector<EngineEvent> listeners_;
  std::vector<std::string> newestLog_;
};

TEST_F(EngineEventsTest, WhoRecordsIsToldLockedOrNotAndNeverAnnounced) {
  perform("lockOn__01");
  take();
  listeners_.clear();
  const uint32_t browsing = sim.audio().startStream(headset_, kBrowser);
  sim.audio().startStream(desk_, kRecorder);
  settle();
  EXPECT_EQ(listeners_, (std::vector<EngineEvent>{{Kind::RecordersChanged, "desk", {kRecorder}, 0},
                                                  {Kind::RecordersChanged, "headset", {kBrowser}, 0}}));
  // The locked one is no access: nothing but the desk's access was announced.
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::AccessBegan, "desk", {kRecorder}, 0}}));
  listeners_.clear();
  // A walk that finds nothing new tells nothing.
  delegate->checkAccess();
  EXPECT_TRUE(listeners_.empty());
  sim.audio().endStream(headset_, browsing);
  settle();
  EXPECT_EQ(listeners_, (std::vector<EngineEvent>{{Kind::RecordersChanged, "headset", {}, 0}}));
  EXPECT_TRUE(take().empty());
}

TEST_F(EngineEventsTest, LockAndUnlockFireOncePerRowThatChanges) {
  perform("lockOn__00");
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::Locked, "desk", {}, 0}}));
  // Choosing "Locked" again changes nothing and reports nothing.
  perform("lockOn__00");
  EXPECT_TRUE(take().empty());
  perform("lockOnAll");
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::Locked, "headset", {}, 0}}));
  perform("lockOffAll");
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::Unlocked, "desk", {}, 0}, {Kind::Unlocked, "headset", {}, 0}}));
}

TEST_F(EngineEventsTest, AccessCarriesItsUsersAndFollowsTheAnnouncement) {
  const uint32_t first = sim.audio().startStream(desk_, kRecorder);
  settle();
  EXPECT_EQ(events_, (std::vector<EngineEvent>{{Kind::AccessBegan, "desk", {kRecorder}, 0}}));
  EXPECT_EQ(newestLog_, std::vector<std::string>{"'Desk' Accessed"});
  take();

  // A second stream of the same application changes nothing; another one joining does.
  const uint32_t again = sim.audio().startStream(desk_, kRecorder);
  settle();
  EXPECT_TRUE(take().empty());
  const uint32_t browser = sim.audio().startStream(desk_, kBrowser);
  settle();
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::UsersChanged, "desk", {kRecorder, kBrowser}, 0}}));

  sim.audio().endStream(desk_, first);
  sim.audio().endStream(desk_, again);
  settle();
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::UsersChanged, "desk", {kBrowser}, 0}}));
  sim.audio().endStream(desk_, browser);
  settle();
  EXPECT_EQ(events_, (std::vector<EngineEvent>{{Kind::AccessEnded, "desk", {}, 0}}));
  EXPECT_EQ(newestLog_, std::vector<std::string>{"'Desk' Off"});
}

TEST_F(EngineEventsTest, UnlockingARowInUseReportsTheUnlockThenTheAccess) {
  perform("lockOn__01");
  sim.audio().startStream(headset_, kBrowser);
  settle();
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::Locked, "headset", {}, 0}}));
  perform("lockOff_01");
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::Unlocked, "headset", {}, 0},
                                              {Kind::AccessBegan, "headset", {kBrowser}, 0}}));
  // Locking it again ends the access.
  perform("lockOn__01");
  EXPECT_EQ(take(),
            (std::vector<EngineEvent>{{Kind::Locked, "headset", {}, 0}, {Kind::AccessEnded, "headset", {}, 0}}));
}

// Right after a denial the next walk waits out its interval: the re-mutes that
// came meanwhile are one event that counts them all.
TEST_F(EngineEventsTest, EveryReMuteIsADenialEvenWhenTheAlertIsThrottled) {
  perform("lockOn__00");
  take();
  for (int i = 0; i < 3; ++i) {
    sim.audio().setMute(desk_, 0);
    settle();
  }
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::AccessDenied, "desk", {}, 1}}));
  sim.runLoop().advanceBy(0.1);
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::AccessDenied, "desk", {}, 2}}));
  sim.runLoop().advanceBy(0.1);
  sim.audio().setMute(desk_, 0);
  settle();
  EXPECT_EQ(take(), (std::vector<EngineEvent>{{Kind::AccessDenied, "desk", {}, 1}}));
  EXPECT_EQ(notificationTitles().back(), "'Desk' was denied access.");
}

TEST_F(EngineEventsTest, ADiscoveryPassReportsTheDeviceList) {
  sim.audio().addDevice({.uid = "usb", .name = "USB"});
  settle();
  const std::vector<EngineEvent> events = take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::DeviceListChanged);
  EXPECT_EQ(static_cast<int>(delegate->microphones().size()), 3);
}

TEST_F(EngineEventsTest, SubscribersAreCalledInTheOrderTheySubscribed) {
  std::vector<int> order;
  EngineEvents& events = delegate->engineEvents();
  const int second = events.subscribe([&](const EngineEvent&) { order.push_back(2); });
  events.subscribe([&](const EngineEvent&) { order.push_back(3); });
  perform("lockOn__00");
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  events.unsubscribe(second);
  perform("lockOff_00");
  EXPECT_EQ(order, (std::vector<int>{2, 3, 3}));
  EXPECT_EQ(take().size(), 2u);
}

}  // namespace
}  // namespace hushgate::test
