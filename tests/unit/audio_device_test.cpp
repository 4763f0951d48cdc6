#include "engine/audio_device.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

using sim::MuteBehaviour;

// The audio operations alone, on a machine the program has not started on.
class AudioDevice : public ::testing::Test {
 protected:
  ~AudioDevice() override { sim.audio().waitForListenersIdle(); }

  AudioObjectID add(sim::SimAudioDevice device) { return sim.audio().addDevice(device); }
  // The values of every 'mute' write to the device, in order.
  std::vector<uint32_t> muteWritesTo(AudioObjectID id) {
    std::vector<uint32_t> values;
    for (const auto& call : sim.audio().calls()) {
      if (call.kind == sim::SimAudioHardware::CallKind::Set && call.object == id && call.address == kMuteAddress)
        values.push_back(std::get<uint32_t>(call.value));
    }
    return values;
  }
  static std::vector<uint32_t> repeated(const std::vector<uint32_t>& pair, int times) {
    std::vector<uint32_t> values;
    for (int i = 0; i < times; ++i) values.insert(values.end(), pair.begin(), pair.end());
    return values;
  }

  sim::SimPlatform sim;
};

TEST_F(AudioDevice, LockabilityTest) {
  struct Case {
    const char* label;
    // The device is about to be locked: the test never writes 0 to it.
    bool willLock;
    MuteBehaviour behaviour;
    uint32_t mute;
    bool lockable;
    std::vector<double> sleeps;
    std::vector<uint32_t> writes;
    uint32_t muteAfter;
    uint32_t ignoredMuteWrites = 4;
  };
  const std::vector<double> fivePauses(5, 0.1);
  const std::vector<Case> cases = {
      {"unmuted, behaves", false, MuteBehaviour::Normal, 0, true, {}, {1, 0}, 0},
      {"muted, behaves", false, MuteBehaviour::Normal, 1, true, {}, {0, 1}, 1},
      {"no mute control: nothing is written", false, MuteBehaviour::Missing, 0, false, fivePauses, {}, 0},
      {"write accepted, read back unchanged", false, MuteBehaviour::IgnoresWrites, 0, false, fivePauses,
       repeated({1, 0}, 5), 0},
      // Any value but 0 is restored as muted.
      {"reports mute 2", false, MuteBehaviour::ReportsTwo, 0, false, fivePauses, repeated({1, 1}, 5), 1},
      {"passes on the third attempt",
       false,
       MuteBehaviour::PassesOnThirdAttempt,
       0,
       true,
       {0.1, 0.1},
       repeated({1, 0}, 3),
       0},
      {"to be locked, already muted", true, MuteBehaviour::Normal, 1, true, {}, {1}, 1},
      {"to be locked, still unmuted", true, MuteBehaviour::Normal, 0, true, {}, {1}, 1},
      {"to be locked, no mute control", true, MuteBehaviour::Missing, 0, false, fivePauses, {}, 0},
      {"to be locked, write accepted, read back unmuted", true, MuteBehaviour::IgnoresWrites, 0, false, fivePauses,
       repeated({1}, 5), 0},
      // Reading back 1 is the proof; muted already but never proven is no proof.
      {"to be locked, reports mute 2", true, MuteBehaviour::ReportsTwo, 1, false, fivePauses, repeated({1}, 5), 1},
      {"to be locked, passes on the third attempt",
       true,
       MuteBehaviour::PassesOnThirdAttempt,
       0,
       true,
       {0.1, 0.1},
       repeated({1}, 3),
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const AudioObjectID id =
        add({.uid = c.label, .muteBehaviour = c.behaviour, .ignoredMuteWrites = c.ignoredMuteWrites, .mute = c.mute});
    const size_t sleepsBefore = sim.runLoop().sleeps().size();
    const double before = sim.clock().now();

    EXPECT_EQ(isLockable(sim.audio(), sim.runLoop(), id, c.willLock), c.lockable);

    const std::vector<double> sleeps(sim.runLoop().sleeps().begin() + static_cast<long>(sleepsBefore),
                                     sim.runLoop().sleeps().end());
    EXPECT_EQ(sleeps, c.sleeps);
    double slept = 0;
    for (double s : c.sleeps) slept += s;
    EXPECT_NEAR(sim.clock().now() - before, slept, 1e-9);
    EXPECT_EQ(muteWritesTo(id), c.writes);
    EXPECT_EQ(sim.audio().device(id)->mute, c.muteAfter);
  }
}

TEST_F(AudioDevice, InputVolumePrefersTheFirstChannel) {
  struct Case {
    const char* label;
    std::optional<float> main;
    std::optional<float> channel;
    double expected;
  };
  const std::vector<Case> cases = {
      {"both", 0.25f, 0.75f, 0.75},
      {"first channel only", std::nullopt, 0.6f, static_cast<double>(0.6f)},
      {"main element only", 0.3f, std::nullopt, static_cast<double>(0.3f)},
      {"no volume control", std::nullopt, std::nullopt, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const AudioObjectID id = add({.uid = c.label, .mainVolume = c.main, .channelVolume = c.channel});
    EXPECT_EQ(readInputVolume(sim.audio(), id), c.expected);
  }
}

TEST_F(AudioDevice, RunningSomewhereIsNoUnlessReadAsNonZero) {
  struct Case {
    const char* label;
    std::optional<bool> running;
    bool expected;
  };
  for (const Case& c : {Case{"running", true, true}, Case{"idle", false, false},
                        Case{"running state unreadable", std::nullopt, false}}) {
    SCOPED_TRACE(c.label);
    const AudioObjectID id = add({.uid = c.label, .running = c.running});
    EXPECT_EQ(isRunningSomewhere(sim.audio(), id), c.expected);
  }
  EXPECT_FALSE(isRunningSomewhere(sim.audio(), 4242)) << "unknown device";
}

TEST_F(AudioDevice, MuteReadAndWrite) {
  const AudioObjectID muted = add({.uid = "muted", .mute = 1});
  const AudioObjectID missing = add({.uid = "missing", .muteBehaviour = MuteBehaviour::Missing});
  EXPECT_EQ(readInputMute(sim.audio(), muted), 1);
  EXPECT_EQ(readInputMute(sim.audio(), missing), -1);
  EXPECT_EQ(readInputMute(sim.audio(), 4242), -1);

  sim.calls().clear();
  setInputMute(sim.audio(), muted, 0);
  setInputMute(sim.audio(), missing, 1);
  EXPECT_EQ(sim.calls().linesStartingWith({"audio.set"}),
            (std::vector<std::string>{"audio.set 100 mute 0", "audio.set 101 mute 1"}));
  EXPECT_EQ(sim.audio().device(muted)->mute, 0u);
}

using AudioListeners = AppFixture;

// Each listener proc, called from a thread of its own, only queues its method;
// the method runs when the main thread gets to it, once per call. Mute changes
// that come while one walk is queued join it: a storm is not a walk per unmute.
TEST_F(AudioListeners, ProcsQueueTheirMethodOnTheMainThread) {
  const AudioObjectID mic = addMicrophone("mic-a", "Desk mic");
  start();
  struct Case {
    const char* label;
    AudioObjectPropertyListenerProc proc;
    std::string methodCall;
    int runs;  // of the method, for the two calls
  };
  const std::vector<Case> cases = {
      {"device list", onDeviceListChanged, "audio.get 1 dev#", 2},
      {"mute", onMuteChanged, "audio.get " + std::to_string(mic) + " mute", 1},
      {"access", onAccessPropertyChanged, "audio.get " + std::to_string(mic) + " gone", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (std::string(c.label) == "access") perform("lockOff_00");
    sim.calls().clear();
    const size_t queuedBefore = sim.runLoop().pendingMainCount();
    std::vector<OSStatus> results;
    std::thread caller([&] {
      for (int i = 0; i < 2; ++i) results.push_back(c.proc(mic, 1, &kMuteAddress, nullptr));
    });
    caller.join();
    EXPECT_EQ(results, (std::vector<OSStatus>{0, 0}));
    EXPECT_EQ(sim.runLoop().pendingMainCount(), queuedBefore + static_cast<size_t>(c.runs));
    EXPECT_EQ(sim.calls().size(), 0u) << "nothing runs inside the proc";
    settle();
    const std::vector<std::string> lines = sim.calls().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.methodCall), c.runs);
  }
  EXPECT_EQ(sim.runLoop().offMainThreadCalls(), 0);
}

TEST_F(AudioListeners, AnotherClientUnmutingIsHandledOnlyOnTheMainThread) {
  const AudioObjectID mic = addMicrophone("mic-a", "Desk mic");
  start();
  ASSERT_EQ(sim.audio().device(mic)->mute, 1u);
  // Without the service's own mute, the program's proc must still leave the
  // re-mute to the main thread.
  sim.audio().failServiceMutes(true);
  const size_t callsBefore = sim.audio().calls().size();

  sim.audio().setMute(mic, 0);
  sim.audio().waitForListenersIdle();
  EXPECT_EQ(sim.audio().device(mic)->mute, 0u) << "the listener thread must not re-mute";
  EXPECT_EQ(sim.audio().calls().size(), callsBefore);
  EXPECT_GE(sim.runLoop().pendingMainCount(), 1u);

  settle();
  EXPECT_EQ(sim.audio().device(mic)->mute, 1u);
  for (const auto& call : sim.audio().calls()) EXPECT_EQ(call.thread, sim.runLoop().mainThreadId());
}

}  // namespace
}  // namespace hushgate::test
