// The lock rule on a private PipeWire session, where a native client can open a
// node through its soft mute while pulse clients still read it muted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pulse/pulse_audio_hardware.h"
#include "tests/integration/support/audio_servers.h"
#include "tests/integration/support/listener_recorder.h"
#include "tests/integration/support/own_native_client.h"
#include "tests/integration/support/property_addresses.h"
#include "tests/pulse_clients/other_client.h"

namespace hushgate {
namespace {

using test::AudioDaemon;
using test::kDevices;
using test::kMute;
using test::kRestored;
using test::ListenerRecorder;
using test::Server;
using test::SpawnedProcess;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

const int otherClients = test::OtherClient::startHelper();

class PipewireLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SharedServer& shared = test::sharedServer(
        Server::PipeWire, [](AudioDaemon& daemon) { daemon.addStartupModule(daemon.microphone("hg_mic_a", "Mic A")); });
    if (!shared.daemon) GTEST_SKIP() << shared.skipReason;
    if (!SpawnedProcess::installed("pw-cli") || !SpawnedProcess::installed("parec"))
      GTEST_SKIP() << "pw-cli and parec are needed";
    daemon_ = shared.daemon.get();
    daemon_->useInThisProcess();
    for (const char* name : {"hg_tone_locked", "hg_tone_open"}) ASSERT_TRUE(createTone(name)) << name;
    audio_ = std::make_unique<PulseAudioHardware>();
    ASSERT_TRUE(eventually([&] {
      return deviceNamed("hg_tone_locked") != kAudioObjectUnknown && deviceNamed("hg_tone_open") != kAudioObjectUnknown;
    }));
  }

  void TearDown() override {
    audio_.reset();
    if (daemon_ != nullptr)
      for (const char* name : {"hg_tone_locked", "hg_tone_open"}) pwCli({"destroy", name});
  }

  SpawnedProcess::Result pwCli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pw-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnedProcess::run(argv, daemon_->clientEnvironment());
  }

  // A source of a steady tone, as a node of the daemon's own that outlives pw-cli.
  bool createTone(const std::string& name) const {
    const std::string props =
        "{ factory.name=audiotestsrc library.name=audiotestsrc/libspa-audiotestsrc node.name=" + name +
        " node.description=" + name + " media.class=Audio/Source object.linger=true }";
    return pwCli({"create-node", "adapter", props}).ok();
  }

  // A native client that still holds W on the node (no other client does while
  // it is locked) turns its soft mute off with soft volumes set: what the node's
  // converter then lets through whatever its `mute` says.
  static void openSoftly(const std::string& name) {
    ASSERT_TRUE(test::OwnNativeClient::setProps(name, std::nullopt, false)) << name;
  }

  // The loudest sample a recorder heard from the source in about half a second.
  int peakHeard(const std::string& source) const {
    const SpawnedProcess::Result recorded = SpawnedProcess::run(
        {"sh", "-c", "timeout 1 parec --raw --format=s16le --channels=1 --rate=48000 --latency-msec=20 -d \"$0\"; true",
         source},
        daemon_->clientEnvironment(), std::chrono::seconds(10));
    int peak = 0;
    // The output is the samples, followed by whatever parec said (nothing, here).
    for (size_t i = 0; i + 1 < recorded.output.size(); i += 2) {
      const auto sample = static_cast<int16_t>(static_cast<uint8_t>(recorded.output[i]) |
                                               (static_cast<uint8_t>(recorded.output[i + 1]) << 8));
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
  }

  // The node's soft mute as its Props give it, if they do.
  std::optional<bool> softMuteReads(const std::string& name) const {
    const std::string props = pwCli({"enum-params", name, "Props"}).output;
    const size_t key = props.find("Props:softMute ");
    if (key == std::string::npos) return std::nullopt;
    const size_t value = props.find("Bool ", key);
    if (value == std::string::npos) return std::nullopt;
    return props.compare(value + 5, 4, "true") == 0;
  }

  bool pulseReadsMuted(const std::string& name) const {
    return daemon_->runPactl({"get-source-mute", name}).output.find("yes") != std::string::npos;
  }

  AudioObjectID deviceNamed(const std::string& name) {
    AudioPropertyValue list;
    if (audio_->getPropertyData(kAudioObjectSystemObject, kDevices, list) != kAudioNoError) return kAudioObjectUnknown;
    for (AudioObjectID device : std::get<std::vector<AudioObjectID>>(list)) {
      AudioPropertyValue uid;
      if (audio_->getPropertyData(device, {kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeInput, 0}, uid) ==
              kAudioNoError &&
          std::get<std::string>(uid) == name)
        return device;
    }
    return kAudioObjectUnknown;
  }

  void writeMute(AudioObjectID device, uint32_t mute) {
    ASSERT_EQ(audio_->setPropertyData(device, kMute, AudioPropertyValue{mute}), kAudioNoError);
  }

  // What is left to come of a report is in once a change made afterwards came back.
  void settle(const std::string& name) {
    const SpawnedProcess::Result synced = daemon_->runPactl({"get-source-mute", name});
    ASSERT_TRUE(synced.ok()) << synced.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  AudioDaemon* daemon_ = nullptr;
  std::unique_ptr<PulseAudioHardware> audio_;
  ListenerRecorder recorder_;
};

TEST_F(PipewireLockTest, ASoftMuteTurnedOffOnALockedNodeIsTurnedBackAndReportedOnce) {
  const AudioObjectID locked = deviceNamed("hg_tone_locked");
  const AudioObjectID open = deviceNamed("hg_tone_open");
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kRestored, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  writeMute(locked, 1);
  writeMute(open, 1);
  audio_->setLockRule({{"hg_tone_locked"}});
  ASSERT_TRUE(eventually([&] { return peakHeard("hg_tone_locked") == 0; }));

  // Opened softly past the rights: pulse clients go on reading "muted",
  // which is why only the native side can close it.
  openSoftly("hg_tone_locked");
  EXPECT_TRUE(recorder_.waitFor(locked, kAudioHardwarePropertyRemuted, 1));
  EXPECT_TRUE(pulseReadsMuted("hg_tone_locked"));
  EXPECT_TRUE(eventually([&] { return softMuteReads("hg_tone_locked") == true; }));
  EXPECT_EQ(peakHeard("hg_tone_locked"), 0);
  settle("hg_tone_locked");
  EXPECT_EQ(recorder_.count(locked, kAudioHardwarePropertyRemuted), 1);

  // An unmute both sides see is still one denial.
  EXPECT_TRUE(test::OwnNativeClient::setProps("hg_tone_locked", false, std::nullopt));
  EXPECT_TRUE(recorder_.waitFor(locked, kAudioHardwarePropertyRemuted, 2));
  EXPECT_TRUE(eventually([&] { return pulseReadsMuted("hg_tone_locked"); }));
  settle("hg_tone_locked");
  EXPECT_EQ(recorder_.count(locked, kAudioHardwarePropertyRemuted), 2);
  EXPECT_EQ(peakHeard("hg_tone_locked"), 0);

  // The node outside the rule is never touched: opened softly, it is heard.
  openSoftly("hg_tone_open");
  EXPECT_TRUE(eventually([&] { return peakHeard("hg_tone_open") > 1000; }));
  EXPECT_EQ(recorder_.count(open, kAudioHardwarePropertyRemuted), 0);

  // The program's own unmute gives back what the guard took, and nothing is
  // reported.
  writeMute(locked, 0);
  EXPECT_TRUE(eventually([&] { return softMuteReads("hg_tone_locked") == false; }));
  EXPECT_FALSE(pulseReadsMuted("hg_tone_locked"));
  EXPECT_EQ(recorder_.count(locked, kAudioHardwarePropertyRemuted), 2);
}

TEST_F(PipewireLockTest, ANodeAlreadyOpenWhenItIsLockedIsClosedWithoutAReport) {
  const AudioObjectID locked = deviceNamed("hg_tone_locked");
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kRestored, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  writeMute(locked, 1);
  openSoftly("hg_tone_locked");
  ASSERT_TRUE(eventually([&] { return peakHeard("hg_tone_locked") > 1000; }));

  // The program locks it: muted as pulse clients see it, and softly too.
  audio_->setLockRule({{"hg_tone_locked"}});
  EXPECT_TRUE(eventually([&] { return peakHeard("hg_tone_locked") == 0; }));
  settle("hg_tone_locked");
  EXPECT_EQ(recorder_.count(locked, kAudioHardwarePropertyRemuted), 0);
}

// Another client's unmute of a locked node, by pulse or natively, and whether it
// changed the node: read back by pulse clients, and by the node's own Props.
class PipewireRightsTest : public PipewireLockTest {
 protected:
  bool pulseUnmuteTakes(const std::string& name) {
    EXPECT_TRUE(daemon_->runPactl({"set-source-mute", name, "0"}).ok());
    return !pulseReadsMuted(name);
  }
  bool nativeUnmuteTakes(const std::string& name) {
    pwCli({"set-param", name, "Props", "{ mute: false, softMute: false, softVolumes: [ 1.0, 1.0 ] }"});
    return softMuteReads(name) == false || !pulseReadsMuted(name);
  }
};

TEST_F(PipewireRightsTest, NoOtherClientWritesALockedNodeAndEveryClientMayAgainAfterItsUnlockAndTheEnd) {
  const AudioObjectID locked = deviceNamed("hg_tone_locked");
  const AudioObjectID open = deviceNamed("hg_tone_open");
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kRestored, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  writeMute(locked, 1);
  writeMute(open, 1);
  test::OtherClient other;
  ASSERT_TRUE(other.ready());
  audio_->setLockRule({{"hg_tone_locked"}});

  // A client connected before the lock: its writes find the node read-only, so
  // nothing is ever undone.
  for (int round = 0; round < 20; ++round) other.setMute("hg_tone_locked", false);
  ASSERT_TRUE(other.sync());
  settle("hg_tone_locked");
  EXPECT_TRUE(pulseReadsMuted("hg_tone_locked"));
  EXPECT_EQ(recorder_.count(locked, kAudioHardwarePropertyRemuted), 0);

  // Each pactl and pw-cli is a client new to the daemon, lowered as it is
  // announced: its write does not take (or, should it reach the daemon first,
  // is undone at once).
  for (int round = 0; round < 5; ++round) {
    EXPECT_FALSE(pulseUnmuteTakes("hg_tone_locked")) << round;
    EXPECT_FALSE(nativeUnmuteTakes("hg_tone_locked")) << round;
  }
  settle("hg_tone_locked");
  EXPECT_EQ(peakHeard("hg_tone_locked"), 0);

  // The unlocked node is writable by anyone, as a mixer writes it.
  EXPECT_TRUE(pulseUnmuteTakes("hg_tone_open"));
  // The program's own writes still reach the locked node.
  writeMute(locked, 0);
  EXPECT_FALSE(pulseReadsMuted("hg_tone_locked"));
  writeMute(locked, 1);
  EXPECT_TRUE(pulseReadsMuted("hg_tone_locked"));

  // Unlocked, it is every client's again, the one connected before included.
  audio_->setLockRule({});
  EXPECT_TRUE(pulseUnmuteTakes("hg_tone_locked"));
  other.setMute("hg_tone_locked", true);
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(eventually([&] { return pulseReadsMuted("hg_tone_locked"); }));
  audio_->setLockRule({{"hg_tone_locked"}});
  EXPECT_FALSE(pulseUnmuteTakes("hg_tone_locked"));

  // The program ends with the node locked: nothing stays read-only behind it.
  audio_.reset();
  other.setMute("hg_tone_locked", false);
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(eventually([&] { return !pulseReadsMuted("hg_tone_locked"); }));
  daemon_->runPactl({"set-source-mute", "hg_tone_locked", "1"});
  EXPECT_TRUE(pulseUnmuteTakes("hg_tone_locked"));
  daemon_->runPactl({"set-source-mute", "hg_tone_locked", "1"});
  EXPECT_TRUE(nativeUnmuteTakes("hg_tone_locked"));
}

}  // namespace
}  // namespace hushgate
