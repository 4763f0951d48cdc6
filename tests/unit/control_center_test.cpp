// The control interface's logic against the simulation: outside requests act
// exactly as the menu does, the exported state follows the table, accesses
// carry their users, denials are coalesced, and the tool tip names who listens.
#include "control/control_center.h"

#include <numeric>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"
#include "tests/unit/diagnostic_recorder.h"

namespace hushgate::test {
namespace {

using Signal = sim::SimControlService::Signal;

const DeviceUser kRecorder{"Recorder", 4242, "recorder"};
const DeviceUser kBrowser{"Browser", 77, "browser"};

class ControlCenterTest : public AppFixture {
 protected:
  // Two input-only microphones; the desk one starts unlocked, the headset locked.
  void startWithTwo() {
    desk_ = addMicrophone("desk", "Desk");
    headset_ = addMicrophone("headset", "Headset");
    sim.defaults().presetDeviceUnlocked("desk", true);
    sim.defaults().presetDeviceUnlocked("headset", false);
    start();
  }
  sim::SimControlService& control() { return sim.control(); }
  const ControlState& state() { return *control().state(); }
  std::string toolTip() { return sim.statusBar().item()->toolTip(); }
  // The signals sent, without the times they were sent at.
  std::vector<Signal> sent() {
    std::vector<Signal> signals = control().signals();
    for (Signal& signal : signals) signal.time = 0;
    return signals;
  }
  std::vector<Signal> denials() {
    std::vector<Signal> found;
    for (const Signal& signal : control().signals())
      if (signal.kind == Signal::Kind::AccessDenied) found.push_back(signal);
    return found;
  }

  AudioObjectID desk_ = 0;
  AudioObjectID headset_ = 0;
};

TEST_F(ControlCenterTest, StartUpPublishesTheTableAndThenServesRequests) {
  desk_ = addMicrophone("desk", "Desk %@ %s");
  delegate = std::make_unique<AppDelegate>(sim.platform());
  EXPECT_FALSE(control().serving());
  sim.application().run(0, nullptr, *delegate);
  settle();
  EXPECT_TRUE(control().serving());
  const ControlState expected{{{"desk", "Desk %@ %s", true, false, {}}}, "all", "2.0"};
  EXPECT_EQ(state(), expected);
  delegate.reset();
  EXPECT_FALSE(control().serving());
}

TEST_F(ControlCenterTest, LockSummaryFollowsTheTable) {
  start();
  EXPECT_EQ(state().lockSummary, "mixed") << "an empty table";
  delegate.reset();
  startWithTwo();
  EXPECT_EQ(state().lockSummary, "mixed");
  ASSERT_TRUE(control().lockAll());
  settle();
  EXPECT_EQ(state().lockSummary, "all");
  ASSERT_TRUE(control().unlockAll());
  settle();
  EXPECT_EQ(state().lockSummary, "none");
}

// A request and the menu item it stands for leave the same trace, but for the
// notification that an unlock from outside adds.
TEST_F(ControlCenterTest, RequestsActExactlyAsTheirMenuItems) {
  struct Case {
    const char* what;
    std::function<bool(sim::SimControlService&)> request;
    const char* action;
    std::string announced;
  };
  const std::vector<Case> cases{
      {"lock all", [](auto& c) { return c.lockAll(); }, "lockOnAll", ""},
      {"unlock all", [](auto& c) { return c.unlockAll(); }, "lockOffAll",
       "notifications.deliver All microphones are unlocked\n"},
      {"lock one", [](auto& c) { return c.setLocked("desk", true); }, "lockOn__00", ""},
      {"unlock one", [](auto& c) { return c.setLocked("headset", false); }, "lockOff_01",
       "notifications.deliver 'headset' Unlocked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> traces;
    for (bool byRequest : {true, false}) {
      sim::SimPlatform machine;
      machine.defaults().preset("DataVersion", DefaultsValue{std::string("2.0")});
      for (const char* uid : {"desk", "headset"}) {
        sim::SimAudioDevice device;
        device.uid = uid;
        device.name = uid;
        device.channelVolume = 0.5f;
        machine.audio().addDevice(device);
      }
      machine.defaults().presetDeviceUnlocked("desk", true);
      machine.defaults().presetDeviceUnlocked("headset", false);
      AppDelegate app(machine.platform());
      machine.application().run(0, nullptr, app);
      machine.runLoop().runPending();
      const size_t before = machine.calls().lines().size();
      if (byRequest)
        ASSERT_TRUE(c.request(machine.control()));
      else
        app.performAction(c.action);
      machine.runLoop().runPending();
      std::string trace;
      const auto lines = machine.calls().lines();
      for (size_t i = before; i < lines.size(); ++i) trace += lines[i] + "\n";
      for (const std::string& text : app.eventLog().logTexts) trace += "log " + text + "\n";
      traces.push_back(trace);
      machine.audio().waitForListenersIdle();
    }
    if (!c.announced.empty()) {
      const size_t at = traces[0].find(c.announced);
      ASSERT_NE(at, std::string::npos) << traces[0];
      traces[0].erase(at, c.announced.size());
    }
    EXPECT_EQ(traces[0], traces[1]);
  }
}

TEST_F(ControlCenterTest, MicrophonesPastTheRowsAreListedAndLockableByUid) {
  std::vector<AudioObjectID> ids;
  for (int i = 0; i < MicrophoneCapacity + 2; ++i) {
    const std::string uid = "mic" + std::to_string(i);
    ids.push_back(addMicrophone(uid, "Mic " + std::to_string(i)));
    sim.defaults().presetDeviceUnlocked(uid, true);
  }
  start();
  ASSERT_EQ(state().microphones.size(), static_cast<size_t>(MicrophoneCapacity + 2));
  const ControlMicrophone last = state().microphones.back();
  EXPECT_EQ(last.uid, "mic31");
  EXPECT_FALSE(last.locked);
  EXPECT_EQ(state().lockSummary, "none");

  ASSERT_TRUE(control().setLocked("mic31", true));
  settle();
  EXPECT_TRUE(state().microphones.back().locked);
  EXPECT_EQ(sim.audio().device(ids.back())->mute, 1u);
  EXPECT_EQ(state().lockSummary, "mixed");

  // Its denials reach clients as a row's do.
  sim.audio().setMute(ids.back(), 0);
  settle();
  EXPECT_EQ(denials().size(), 1u);
  EXPECT_EQ(denials()[0].uid, "mic31");

  ASSERT_TRUE(control().setLocked("mic31", false));
  settle();
  EXPECT_EQ(sim.audio().device(ids.back())->mute, 0u);
  EXPECT_EQ(notificationTitles().back(), "'Mic 31' Unlocked");
  EXPECT_EQ(state().lockSummary, "none");
}

// One past the rows is used, listened to and throttled as a row is: in use
// with its users in the state, the signals and the tool tip; its recorders
// listed while it is locked; and its denials' throttle, the signals' and the
// notification's, kept across a change of the list.
TEST_F(ControlCenterTest, AMicrophonePastTheRowsIsUsedHeardAndThrottledAsARowIs) {
  std::vector<AudioObjectID> ids;
  for (int i = 0; i < MicrophoneCapacity + 2; ++i) {
    const std::string uid = "mic" + std::to_string(i);
    ids.push_back(addMicrophone(uid, "Mic " + std::to_string(i)));
    sim.defaults().presetDeviceUnlocked(uid, i == MicrophoneCapacity);
  }
  start();
  const AudioObjectID open = ids[MicrophoneCapacity];
  const AudioObjectID locked = ids[MicrophoneCapacity + 1];
  control().clearSignals();

  sim.audio().startStream(open, kRecorder);
  settle();
  EXPECT_EQ(sent(), (std::vector<Signal>{{Signal::Kind::AccessChanged, "mic30", true, {kRecorder}, 0, 0}}));
  EXPECT_TRUE(state().microphones[MicrophoneCapacity].inUse);
  EXPECT_EQ(state().microphones[MicrophoneCapacity].users, std::vector<DeviceUser>{kRecorder});
  EXPECT_EQ(notificationTitles().back(), "'Mic 30' is accessed");
  EXPECT_EQ(toolTip(), "Hushgate\nMic 30 — in use by Recorder");

  sim.audio().startStream(locked, kRecorder);
  settle();
  EXPECT_EQ(state().microphones[MicrophoneCapacity + 1].listeners, std::vector<DeviceUser>{kRecorder});
  EXPECT_FALSE(state().microphones[MicrophoneCapacity + 1].inUse);
  EXPECT_EQ(toolTip(), "Hushgate\nMic 30 — in use by Recorder\nMic 31: locked; Recorder (pid 4242) hears silence");

  markAnnouncements();
  sim.audio().setMute(locked, 0);
  settle();
  ASSERT_EQ(denials().size(), 1u);
  sim.runLoop().advanceBy(DenialSignalInterval / 2);
  addMicrophone("late", "Late");
  settle();
  sim.audio().setMute(locked, 0);
  settle();
  EXPECT_EQ(denials().size(), 1u) << "the second denial waits out the interval, list change or not";
  sim.runLoop().advanceBy(DenialSignalInterval);
  ASSERT_EQ(denials().size(), 2u);
  EXPECT_GE(denials()[1].time - denials()[0].time, DenialSignalInterval - 1e-9);
  EXPECT_EQ(sim.audio().device(locked)->mute, 1u);
  EXPECT_EQ(notificationTitlesSinceMark(),
            (std::vector<std::string>{"'Mic 31' was denied access.", "'Late' is locked but not listed"}));
}

// Whoever unlocks from outside is named, with the texts a menu unlock logs; an
// unlock that unlocks nothing, and every lock, is announced as the menu's is.
TEST_F(ControlCenterTest, AnOutsideUnlockIsAnnouncedNamingTheCaller) {
  struct Case {
    const char* what;
    std::vector<bool> locked;  // of "desk", "headset", in that order
    std::function<bool(sim::SimControlService&)> request;
    std::vector<std::string> titles;
  };
  const ControlCaller kFromBus{"gdbus", 5151};
  const std::vector<Case> cases{
      {"unlock all", {true, true}, [&](auto& c) { return c.unlockAll(kFromBus); }, {"All microphones are unlocked"}},
      {"unlock all, one was locked",
       {false, true},
       [&](auto& c) { return c.unlockAll(kFromBus); },
       {"All microphones are unlocked"}},
      {"unlock one",
       {true, true},
       [&](auto& c) { return c.setLocked("headset", false, kFromBus); },
       {"'Headset' Unlocked"}},
      {"unlock all, none locked", {false, false}, [&](auto& c) { return c.unlockAll(kFromBus); }, {}},
      {"unlock one, not locked", {true, false}, [&](auto& c) { return c.setLocked("headset", false, kFromBus); }, {}},
      {"lock all", {false, false}, [&](auto& c) { return c.lockAll(kFromBus); }, {}},
  };
  startWithTwo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delegate->performAction(c.locked[0] ? "lockOn__00" : "lockOff_00");
    delegate->performAction(c.locked[1] ? "lockOn__01" : "lockOff_01");
    settle();
    markAnnouncements();
    ASSERT_TRUE(c.request(control()));
    settle();
    EXPECT_EQ(notificationTitlesSinceMark(), c.titles);
    for (const UserNotification& notification : notificationsSinceMark())
      EXPECT_EQ(notification.informativeText, "Asked for by gdbus (pid 5151)");
  }
}

TEST_F(ControlCenterTest, UnlockAllOfTheOneMicrophoneIsAnnouncedByItsName) {
  desk_ = addMicrophone("desk", "Desk");
  start();
  markAnnouncements();
  ASSERT_TRUE(control().unlockAll({"gdbus", 7}));
  settle();
  EXPECT_EQ(notificationTitlesSinceMark(), std::vector<std::string>{"'Desk' Unlocked"});
  EXPECT_EQ(logTextsSinceMark(), std::vector<std::string>{"'Desk' Unlocked"});
}

TEST_F(ControlCenterTest, ACallerTheBusCouldNotNameIsStillAnnounced) {
  struct Case {
    ControlCaller caller;
    const char* body;
  };
  for (const Case& c : std::vector<Case>{{{"", 0}, "Asked for by an unknown program"},
                                         {{"", 12}, "Asked for by pid 12"},
                                         {{"%@ %s\n", 3}, "Asked for by %@ %s\n (pid 3)"}}) {
    if (!delegate) startWithTwo();
    control().lockAll();
    settle();
    markAnnouncements();
    ASSERT_TRUE(control().unlockAll(c.caller));
    settle();
    ASSERT_EQ(notificationsSinceMark().size(), 1u);
    EXPECT_EQ(notificationsSinceMark()[0].informativeText, c.body);
  }
}

// While autolock holds the microphones for a covered screen, an outside unlock
// is refused and changes nothing, and the cover's release restores what was
// there before it; locks are served throughout.
TEST_F(ControlCenterTest, UnlocksAreRefusedWhileAutolockHoldsTheMicrophones) {
  sim.defaults().preset("AutoLock", DefaultsValue{true});
  startWithTwo();
  sim.distributedCenter().post(kScreenIsLockedNotification);
  settle();
  ASSERT_EQ(sim.audio().device(desk_)->mute, 1u);
  markAnnouncements();
  const size_t calls = sim.calls().lines().size();
  EXPECT_FALSE(control().unlockAll());
  EXPECT_EQ(control().answer(), ControlAnswer::ScreenLocked);
  EXPECT_FALSE(control().setLocked("desk", false));
  EXPECT_EQ(control().answer(), ControlAnswer::ScreenLocked);
  EXPECT_FALSE(control().setLocked("nope", false));
  EXPECT_EQ(control().answer(), ControlAnswer::NoSuchMicrophone);
  settle();
  EXPECT_EQ(sim.calls().lines().size(), calls);
  EXPECT_EQ(sim.audio().device(desk_)->mute, 1u);
  EXPECT_TRUE(notificationsSinceMark().empty());
  EXPECT_TRUE(control().lockAll());
  EXPECT_TRUE(control().setLocked("headset", true));
  settle();

  sim.distributedCenter().post(kScreenIsUnlockedNotification);
  settle();
  // Desk was unlocked before the cover and is again; the lock asked for under
  // it is kept.
  EXPECT_EQ(sim.audio().device(desk_)->mute, 0u);
  EXPECT_EQ(sim.audio().device(headset_)->mute, 1u);
  EXPECT_TRUE(control().setLocked("desk", true));
  EXPECT_TRUE(control().unlockAll());
}

// Requests that pile up while one is being served are served together, as
// their outcome: each microphone ends as the last request for it asked, and
// nothing is unlocked, or announced, on the way there.
// An unlock that waited for its turn while the screen was covered is refused
// at that turn and answered so: its caller is never told it was done.
TEST_F(ControlCenterTest, AWaitingUnlockTheScreenCoverCancelsIsAnsweredWithTheRefusal) {
  sim.defaults().preset("AutoLock", DefaultsValue{true});
  startWithTwo();
  control().lockAll();
  settle();
  DiagnosticRecorder diagnostics;
  // The first of a burst is served at once; the unlock behind it waits.
  ASSERT_TRUE(control().lockAll());
  ASSERT_TRUE(control().setLocked("desk", false));
  EXPECT_EQ(control().answers().back(), ControlAnswer::Done);
  const size_t answered = control().answers().size();
  sim.distributedCenter().post(kScreenIsLockedNotification);
  settle();
  ASSERT_EQ(control().answers().size(), answered + 1);
  EXPECT_EQ(control().answers().back(), ControlAnswer::ScreenLocked);
  EXPECT_EQ(sim.audio().device(desk_)->mute, 1u);
  EXPECT_TRUE(state().microphones[0].locked);
  EXPECT_EQ(diagnostics.count(DiagnosticArea::control, DiagnosticLevel::warning,
                              "refused SetLocked desk from ctl-client (pid 4711): the screen is locked"),
            1);
}

TEST_F(ControlCenterTest, ABurstOfRequestsIsServedAsItsOutcome) {
  startWithTwo();
  control().lockAll();
  settle();
  markAnnouncements();
  // All within one turn of the run loop, as a flood arrives.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(i % 2 == 0 ? control().unlockAll() : control().lockAll());
  }
  ASSERT_TRUE(control().setLocked("desk", false));
  ASSERT_TRUE(control().setLocked("headset", false));
  ASSERT_TRUE(control().setLocked("desk", true));
  // At most one lock all waits, and one request per microphone after it.
  EXPECT_LE(delegate->controlCenter().model().pendingRequests.size(), 3u);
  settle();
  EXPECT_TRUE(delegate->controlCenter().model().pendingRequests.empty());
  EXPECT_EQ(sim.audio().device(desk_)->mute, 1u);
  EXPECT_EQ(sim.audio().device(headset_)->mute, 0u);
  // The first of the burst was served at once: one unlock all, announced; the
  // rest as their outcome: lock all, then the headset's unlock.
  EXPECT_EQ(notificationTitlesSinceMark(),
            (std::vector<std::string>{"All microphones are unlocked", "'Headset' Unlocked"}));
  EXPECT_EQ(logTextsSinceMark(),
            (std::vector<std::string>{"All Microphones Unlocked", "All Microphones Locked", "'Headset' Unlocked"}));
}

TEST_F(ControlCenterTest, AnUnknownUidChangesNothing) {
  startWithTwo();
  const ControlState before = state();
  const size_t calls = sim.calls().lines().size();
  for (const char* uid : {"", "nope", "DESK"}) EXPECT_FALSE(control().setLocked(uid, true)) << uid;
  settle();
  EXPECT_EQ(state(), before);
  EXPECT_EQ(sim.calls().lines().size(), calls);
}

// A refusal leaves a diagnostic naming the request, its caller and why; the
// UID is the caller's text and stays text. Served requests leave none.
TEST_F(ControlCenterTest, EachRefusalLeavesADiagnosticNamingTheRequestAndTheCaller) {
  sim.defaults().preset("AutoLock", DefaultsValue{true});
  startWithTwo();
  const ControlCaller kFromBus{"gdbus", 5151};
  const DiagnosticRecorder recorder;
  EXPECT_FALSE(control().setLocked("%s%n nope", true, kFromBus));
  EXPECT_TRUE(control().setLocked("desk", true, kFromBus));
  sim.distributedCenter().post(kScreenIsLockedNotification);
  settle();
  EXPECT_FALSE(control().unlockAll(kFromBus));
  EXPECT_FALSE(control().setLocked("headset", false, kFromBus));
  const std::vector<std::string> expected{
      "refused SetLocked %s%n nope from gdbus (pid 5151): no microphone has that UID",
      "refused UnlockAll from gdbus (pid 5151): the screen is locked",
      "refused SetLocked headset from gdbus (pid 5151): the screen is locked",
  };
  std::vector<std::string> written;
  for (const Diagnostic& d : recorder.written()) {
    EXPECT_EQ(d.area, DiagnosticArea::control);
    EXPECT_EQ(d.level, DiagnosticLevel::warning);
    written.push_back(d.message);
  }
  EXPECT_EQ(written, expected);
}

TEST_F(ControlCenterTest, AccessesCarryTheirUsersToSignalsStateAndToolTip) {
  startWithTwo();
  EXPECT_EQ(toolTip(), "Hushgate");
  const uint32_t recording = sim.audio().startStream(desk_, kRecorder);
  settle();
  EXPECT_EQ(sent(), (std::vector<Signal>{{Signal::Kind::AccessChanged, "desk", true, {kRecorder}, 0, 0}}));
  EXPECT_TRUE(state().microphones[0].inUse);
  EXPECT_EQ(state().microphones[0].users, std::vector<DeviceUser>{kRecorder});
  EXPECT_EQ(toolTip(), "Hushgate\nDesk — in use by Recorder");

  // A locked microphone is never in use, whoever records from it: they hear silence.
  sim.audio().startStream(headset_, kBrowser);
  const uint32_t browsing = sim.audio().startStream(desk_, kBrowser);
  settle();
  EXPECT_EQ(toolTip(), "Hushgate\nDesk — in use by Recorder, Browser\nHeadset: locked; Browser (pid 77) hears silence");
  EXPECT_FALSE(state().microphones[1].inUse);
  EXPECT_TRUE(state().microphones[1].users.empty());

  control().clearSignals();
  sim.audio().endStream(desk_, recording);
  sim.audio().endStream(desk_, browsing);
  settle();
  EXPECT_EQ(sent().back(), (Signal{Signal::Kind::AccessChanged, "desk", false, {}, 0, 0}));
  EXPECT_EQ(toolTip(), "Hushgate\nHeadset: locked; Browser (pid 77) hears silence");
  EXPECT_TRUE(state().microphones[0].users.empty());
}

// While push-to-talk is held a locked microphone is open, and whoever records
// from it hears it: the state and the tool tip say so, never "hears silence".
TEST_F(ControlCenterTest, APushToTalkHoldIsToldAsAHoldNeverAsSilence) {
  sim.defaults().preset("PushToTalk", DefaultsValue{true});
  startWithTwo();
  sim.audio().startStream(headset_, kRecorder);
  settle();
  ASSERT_EQ(toolTip(), "Hushgate\nHeadset: locked; Recorder (pid 4242) hears silence");
  const EventHotKeyID pushToTalk{fourCharCode("halv"), 49};

  sim.hotKeys().press(pushToTalk);
  settle();
  EXPECT_EQ(toolTip(), "Hushgate\nHeadset: open while push-to-talk is held");
  EXPECT_TRUE(state().microphones[1].locked);
  EXPECT_TRUE(state().microphones[1].openForPushToTalkHold);
  EXPECT_FALSE(state().microphones[0].openForPushToTalkHold) << "an unlocked microphone is no hold's";

  sim.hotKeys().release(pushToTalk);
  settle();
  EXPECT_EQ(toolTip(), "Hushgate\nHeadset: locked; Recorder (pid 4242) hears silence");
  EXPECT_FALSE(state().microphones[1].openForPushToTalkHold);
}

TEST_F(ControlCenterTest, WhoRecordsFromALockedMicrophoneIsListedAsHearingSilence) {
  startWithTwo();
  const uint32_t recording = sim.audio().startStream(headset_, kRecorder);
  const uint32_t nameless = sim.audio().startStream(headset_, {"", 0, ""});
  settle();
  // No access, no signal, no notification and no log entry: only the listing.
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(state().microphones[1].inUse);
  EXPECT_EQ(state().microphones[1].listeners, (std::vector<DeviceUser>{kRecorder, {"", 0, ""}}));
  EXPECT_EQ(toolTip(), "Hushgate\nHeadset: locked; Recorder (pid 4242), an application hear silence");
  sim.audio().endStream(headset_, nameless);
  settle();
  EXPECT_EQ(toolTip(), "Hushgate\nHeadset: locked; Recorder (pid 4242) hears silence");
  // Unlocked, the same recorder is an access like any other; locked again, it hears silence again.
  control().setLocked("headset", false);
  settle();
  EXPECT_EQ(toolTip(), "Hushgate\nHeadset — in use by Recorder");
  EXPECT_EQ(state().microphones[1].listeners, std::vector<DeviceUser>{kRecorder});
  control().setLocked("headset", true);
  settle();
  EXPECT_EQ(toolTip(), "Hushgate\nHeadset: locked; Recorder (pid 4242) hears silence");
  sim.audio().endStream(headset_, recording);
  settle();
  EXPECT_EQ(toolTip(), "Hushgate");
  EXPECT_TRUE(state().microphones[1].listeners.empty());
}

TEST_F(ControlCenterTest, TheToolTipNamesEveryUserAndTheSourceTheyRecordThrough) {
  startWithTwo();
  DeviceUser throughRemap{"parecord", 4242, "pacat"};
  throughRemap.through = "RemapOfDesk";
  sim.audio().startStream(desk_, throughRemap);
  sim.audio().startStream(desk_, {"", 0, ""});
  sim.audio().startStream(headset_, throughRemap);
  settle();
  EXPECT_EQ(toolTip(),
            "Hushgate\nDesk — in use by parecord through RemapOfDesk, an application\n"
            "Headset: locked; parecord (pid 4242) through RemapOfDesk hears silence");
}

TEST_F(ControlCenterTest, ToolTipNamesEveryMicrophoneInUseByWhatEachUserTellsOfItself) {
  startWithTwo();
  control().setLocked("headset", false);
  sim.audio().startStream(desk_, {"", 9, "arecord"});
  sim.audio().startStream(headset_, {"", 0, ""});
  settle();
  EXPECT_EQ(toolTip(), "Hushgate\nDesk — in use by arecord\nHeadset — in use");
}

TEST_F(ControlCenterTest, AMicrophoneThatLeavesWhileInUseEndsItsAccess) {
  startWithTwo();
  sim.audio().startStream(desk_, kRecorder);
  settle();
  control().clearSignals();
  sim.audio().removeDevice(desk_);
  settle();
  EXPECT_EQ(sent(), (std::vector<Signal>{{Signal::Kind::AccessChanged, "desk", false, {}, 0, 0}}));
  EXPECT_EQ(state().microphones.size(), 1u);
  EXPECT_EQ(toolTip(), "Hushgate");
}

TEST_F(ControlCenterTest, ManyRowsChangingInOneTurnAreOneStateChange) {
  startWithTwo();
  const int before = control().changes();
  control().lockAll();
  settle();
  EXPECT_EQ(control().changes(), before + 1);
}

TEST_F(ControlCenterTest, DenialsAreCoalescedToTenASecondPerMicrophone) {
  startWithTwo();
  control().lockAll();
  settle();
  // A burst: an unmute every 10 ms for a second on the desk microphone, and
  // one on the headset in the middle of it.
  for (int i = 0; i < 100; ++i) {
    sim.audio().setMute(desk_, 0);
    if (i == 50) sim.audio().setMute(headset_, 0);
    settle();
    sim.runLoop().advanceBy(0.01);
  }
  sim.runLoop().advanceBy(0.5);
  std::vector<Signal> desk;
  std::vector<Signal> headset;
  for (const Signal& signal : denials()) (signal.uid == "desk" ? desk : headset).push_back(signal);
  // Every re-mute is counted once, none lost, none twice.
  EXPECT_EQ(std::accumulate(desk.begin(), desk.end(), 0u, [](uint32_t n, const Signal& s) { return n + s.count; }),
            100u);
  ASSERT_EQ(headset.size(), 1u);
  EXPECT_EQ(headset[0].count, 1u);
  EXPECT_EQ(desk.front().count, 1u) << "the first denial goes out at once";
  EXPECT_LE(desk.size(), 11u);
  EXPECT_GE(desk.size(), 9u);
  for (size_t i = 1; i < desk.size(); ++i) EXPECT_GE(desk[i].time - desk[i - 1].time, DenialSignalInterval - 1e-9);
}

}  // namespace
}  // namespace hushgate::test
