// The level rule on a private PipeWire session, where a native client sets a
// node's channel volumes in its Props rather than through pipewire-pulse.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pulse/pulse_audio_hardware.h"
#include "tests/integration/support/audio_servers.h"
#include "tests/integration/support/listener_recorder.h"
#include "tests/integration/support/property_addresses.h"

namespace hushgate {
namespace {

using test::AudioDaemon;
using test::kDevices;
using test::ListenerRecorder;
using test::Server;
using test::SpawnedProcess;

constexpr AudioObjectPropertyAddress kLevels{kAudioDevicePropertyChannelVolumes, kAudioObjectPropertyScopeInput, 0};
constexpr AudioObjectPropertyAddress kLevelRestored{kAudioHardwarePropertyLevelRestored,
                                                    kAudioObjectPropertyScopeGlobal, 0};

// Bound by the clock rather than by a number of rounds, since a condition may start pw-cli and
// take a while itself. The last call after the deadline catches a change that came during the
// final sleep.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Makes a source node with pw-cli for the test, changes it with pw-cli, and watches it through
// PulseAudioHardware.
class PipewireLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SharedServer& shared = test::sharedServer(
        Server::PipeWire, [](AudioDaemon& daemon) { daemon.addStartupModule(daemon.microphone("hg_mic_a", "Mic A")); });
    if (!shared.daemon) GTEST_SKIP() << shared.skipReason;
    if (!SpawnedProcess::installed("pw-cli")) GTEST_SKIP() << "pw-cli is needed";
    // Set only after both skips, so in TearDown a null daemon_ means that no node was created.
    daemon_ = shared.daemon.get();
    daemon_->useInThisProcess();
    // A node of the daemon's own that outlives pw-cli.
    ASSERT_TRUE(
        pwCli({"create-node", "adapter",
               "{ factory.name=audiotestsrc library.name=audiotestsrc/libspa-audiotestsrc node.name=hg_tone_level "
               "node.description=hg_tone_level media.class=Audio/Source object.linger=true }"})
            .ok());
    audio_ = std::make_unique<PulseAudioHardware>();
    // The condition also stores its result: device_ is assigned on every try and keeps the first
    // ID found. The node may take a moment to show up as a device, hence the polling.
    ASSERT_TRUE(eventually([&] { return (device_ = deviceNamed("hg_tone_level")) != kAudioObjectUnknown; }));
  }

  void TearDown() override {
    // The hardware goes before the node it watches, and before recorder_, which its listener
    // points to.
    audio_.reset();
    if (daemon_ != nullptr) pwCli({"destroy", "hg_tone_level"});
  }

  // Runs to its end before returning. The daemon's client environment makes pw-cli reach the
  // private session.
  SpawnedProcess::Result pwCli(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pw-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnedProcess::run(argv, daemon_->clientEnvironment());
  }

  // The node's channel volumes as its Props give them: linear, the cube of a pulse volume.
  std::vector<float> nodeVolumes() const {
    const std::string props = pwCli({"enum-params", "hg_tone_level", "Props"}).output;
    // A missing key, as when pw-cli fails or the node is gone, gives an empty list, which
    // nodeShows takes as no match.
    const size_t key = props.find("Props:channelVolumes ");
    std::vector<float> volumes;
    if (key == std::string::npos) return volumes;
    std::istringstream lines(props.substr(key));
    std::string line;
    // Drops the rest of the key's own line, so that the loop starts at the array below it.
    std::getline(lines, line);
    // "Array: child.size 4, type Spa:Float" then one "Float 0.216000" line per channel.
    while (std::getline(lines, line)) {
      const size_t value = line.find("Float ");
      // The next property ends the array; without this stop, later float properties would be
      // counted as channels.
      if (line.find("Props:") != std::string::npos) break;
      if (value == std::string::npos || line.find("type") != std::string::npos) continue;
      // Skips the six characters of the label and its space, so "Float 0.216000" gives 0.216.
      volumes.push_back(std::stof(line.substr(value + 6)));
    }
    return volumes;
  }
  bool nodeShows(float level) const {
    const std::vector<float> volumes = nodeVolumes();
    // Without this check an empty list would pass the loop below and count as a match.
    if (volumes.empty()) return false;
    // The cube root turns the linear value back into a pulse level: 0.216 becomes 0.6. With the
    // tolerance of 0.003, linear values from about 0.213 to 0.219 count as 0.6.
    for (float linear : volumes)
      if (std::fabs(std::cbrt(linear) - level) > 0.003f) return false;
    return true;
  }

  // Unknown is an ordinary answer here and records no failure, because SetUp calls this again and
  // again until the node appears.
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

  AudioDaemon* daemon_ = nullptr;
  std::unique_ptr<PulseAudioHardware> audio_;
  AudioObjectID device_ = kAudioObjectUnknown;
  ListenerRecorder recorder_;
};

TEST_F(PipewireLevelTest, ANativeClientsChannelVolumesAreSetBackAndReported) {
  AudioPropertyValue value;
  ASSERT_EQ(audio_->getPropertyData(device_, kLevels, value), kAudioNoError);
  // The number of channels is read from the device, so the rule, the write and the Props text
  // below have one value for each.
  const std::size_t channels = std::get<std::vector<float>>(value).size();
  ASSERT_GT(channels, 0u);
  const std::vector<float> sixty(channels, 0.6f);
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kLevelRestored, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  // The rule is in place before the write, so the level being written is already the one to hold.
  audio_->setLevelRule({{{"hg_tone_level", sixty}}});
  ASSERT_EQ(audio_->setPropertyData(device_, kLevels, AudioPropertyValue{sixty}), kAudioNoError);
  // Waits until the node itself has the level; otherwise the write could still be on its way when
  // pw-cli changes the volumes.
  ASSERT_TRUE(eventually([&] { return nodeShows(0.6f); }));
  // Unlocked: a locked node's other clients hold it without write rights, so
  // none could change it; the locked case is the pulse side's test's.
  // Straight in the node's Props, past pipewire-pulse: set back and reported,
  // and its mute left as it was.
  std::string volumes;
  // 0.729 is the cube of 0.9, since Props take linear values. For two channels the text becomes
  // 0.729, 0.729.
  for (std::size_t i = 0; i < channels; ++i) volumes += (i == 0 ? "" : ", ") + std::string("0.729");
  ASSERT_TRUE(pwCli({"set-param", "hg_tone_level", "Props", "{ channelVolumes: [ " + volumes + " ] }"}).ok());
  EXPECT_TRUE(recorder_.waitFor(device_, kAudioHardwarePropertyLevelRestored, 1));
  // The report alone does not prove the result, so the node's own volumes are read as well.
  EXPECT_TRUE(eventually([&] { return nodeShows(0.6f); }));
  EXPECT_NE(daemon_->runPactl({"get-source-mute", "hg_tone_level"}).output.find("no"), std::string::npos);

  // Without the rule a native client's level stays.
  audio_->setLevelRule({});
  ASSERT_TRUE(pwCli({"set-param", "hg_tone_level", "Props", "{ channelVolumes: [ " + volumes + " ] }"}).ok());
  // The same request as before now takes effect: the cube root of 0.729 is 0.9.
  EXPECT_TRUE(eventually([&] { return nodeShows(0.9f); }));
  // A late restore would show only after the first match, so the level is read again after a
  // pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(nodeShows(0.9f));
}

}  // namespace
}  // namespace hushgate
