#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace hushgate::sim {
namespace {

// What a listener proc of the program does: note where it ran and ask the main
// thread to do the work.
struct ListenerProbe {
  SimRunLoop* runLoop = nullptr;
  std::mutex mutex;
  std::vector<std::thread::id> procThreads;
  std::vector<std::thread::id> workThreads;
  std::vector<uint32_t> selectors;
};

OSStatus probeProc(AudioObjectID, uint32_t count, const AudioObjectPropertyAddress* addresses, void* clientData) {
  auto* probe = static_cast<ListenerProbe*>(clientData);
  {
    std::lock_guard lock(probe->mutex);
    probe->procThreads.push_back(std::this_thread::get_id());
    for (uint32_t i = 0; i < count; ++i) probe->selectors.push_back(addresses[i].selector);
  }
  probe->runLoop->performOnMainThread([probe] {
    std::lock_guard lock(probe->mutex);
    probe->workThreads.push_back(std::this_thread::get_id());
  });
  return 0;
}

constexpr AudioObjectPropertyAddress kMute{kAudioDevicePropertyMute, kAudioObjectPropertyScopeInput, 0};
constexpr AudioObjectPropertyAddress kDevices{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};

TEST(SimAudioListenerTest, ProcRunsOnTheListenerThreadAndItsWorkOnMain) {
  SimPlatform sim;
  ListenerProbe probe;
  probe.runLoop = &sim.runLoop();
  AudioObjectID mic = sim.audio().addDevice({.uid = "mic"});
  ASSERT_EQ(sim.audio().addPropertyListener(mic, kMute, probeProc, &probe), kAudioNoError);

  sim.audio().setMute(mic, 1);
  // No waiting here on purpose: runPending itself must wait for the delivery.
  EXPECT_EQ(sim.runLoop().runPending(), 1);

  std::lock_guard lock(probe.mutex);
  ASSERT_EQ(probe.procThreads.size(), 1u);
  EXPECT_NE(probe.procThreads[0], std::this_thread::get_id());
  EXPECT_EQ(probe.procThreads[0], sim.audio().listenerThreadId());
  EXPECT_EQ(probe.selectors, std::vector<uint32_t>{kAudioDevicePropertyMute});
  ASSERT_EQ(probe.workThreads.size(), 1u);
  EXPECT_EQ(probe.workThreads[0], sim.runLoop().mainThreadId());
}

TEST(SimAudioListenerTest, OwnWritesNotifyOnlyWhenTheValueChanges) {
  SimPlatform sim;
  ListenerProbe probe;
  probe.runLoop = &sim.runLoop();
  AudioObjectID mic = sim.audio().addDevice({.uid = "mic", .mute = 0});
  sim.audio().addPropertyListener(mic, kMute, probeProc, &probe);

  EXPECT_EQ(sim.audio().setPropertyData(mic, kMute, uint32_t{0}), kAudioNoError);
  EXPECT_EQ(sim.runLoop().runPending(), 0);
  EXPECT_EQ(sim.audio().setPropertyData(mic, kMute, uint32_t{1}), kAudioNoError);
  EXPECT_EQ(sim.runLoop().runPending(), 1);
  EXPECT_EQ(sim.audio().muteWrites(mic), 2);
}

TEST(SimAudioListenerTest, DuplicateRegistrationsAreKeptAndEachIsCalled) {
  SimPlatform sim;
  ListenerProbe probe;
  probe.runLoop = &sim.runLoop();
  sim.audio().addPropertyListener(kAudioObjectSystemObject, kDevices, probeProc, &probe);
  sim.audio().addPropertyListener(kAudioObjectSystemObject, kDevices, probeProc, &probe);
  EXPECT_EQ(sim.audio().listenerCount(kAudioObjectSystemObject, kDevices), 2);

  sim.audio().addDevice({.uid = "usb"});
  EXPECT_EQ(sim.runLoop().runPending(), 2);
}

TEST(SimAudioListenerTest, RemovedDeviceTakesItsRegistrationsAlong) {
  SimPlatform sim;
  ListenerProbe probe;
  probe.runLoop = &sim.runLoop();
  AudioObjectID mic = sim.audio().addDevice({.uid = "mic"});
  sim.audio().addPropertyListener(mic, kMute, probeProc, &probe);
  sim.audio().removeDevice(mic);
  EXPECT_EQ(sim.audio().listenerCount(mic, kMute), 0);
  AudioPropertyValue value;
  EXPECT_EQ(sim.audio().getPropertyData(mic, kMute, value), kAudioHardwareBadObjectError);
}

// Listener procs fired from the main thread while other work runs, to give
// ThreadSanitizer something to look at.
TEST(SimAudioListenerTest, BurstsOfChangesAllArrive) {
  SimPlatform sim;
  ListenerProbe probe;
  probe.runLoop = &sim.runLoop();
  AudioObjectID mic = sim.audio().addDevice({.uid = "mic", .mainVolume = 0.5f, .running = false});
  constexpr AudioObjectPropertyAddress kRunning{kAudioDevicePropertyDeviceIsRunningSomewhere,
                                                kAudioObjectPropertyScopeGlobal, 0};
  sim.audio().addPropertyListener(mic, kRunning, probeProc, &probe);
  for (int i = 0; i < 200; ++i) {
    sim.audio().setRunning(mic, i % 2 == 0);
    AudioPropertyValue value;
    sim.audio().getPropertyData(mic, kRunning, value);
  }
  EXPECT_EQ(sim.runLoop().runPending(), 200);
}

}  // namespace
}  // namespace hushgate::sim
