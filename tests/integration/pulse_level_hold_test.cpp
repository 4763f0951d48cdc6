// The level rule against real servers: a private PulseAudio daemon, and a
// private PipeWire session with pipewire-pulse where it starts on this machine.
#include <gtest/gtest.h>
#include <pulse/volume.h>

#include <chrono>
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
#include "tests/pulse_clients/other_client.h"

namespace hushgate {
namespace {

using test::AudioDaemon;
using test::kDevices;
using test::kMute;
using test::ListenerRecorder;
using test::Server;

constexpr AudioObjectPropertyAddress kLevels{kAudioDevicePropertyChannelVolumes, kAudioObjectPropertyScopeInput, 0};
constexpr AudioObjectPropertyAddress kLevelRestored{kAudioHardwarePropertyLevelRestored,
                                                    kAudioObjectPropertyScopeGlobal, 0};
constexpr AudioObjectPropertyAddress kVolume{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 0};

// Set during static initialisation, before main and so before any test or fixture exists. SetUp
// fails the test when the result is negative.
const int otherClients = test::OtherClient::startHelper();

// Polls: the service's writes come from the pulse thread, with nothing to wait on.
bool eventually(const std::function<bool()>& condition) {
  // Sleeps for ten seconds in total at most. Conditions that run pactl make the real limit longer.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Turns a 0 to 1 level into the server's integer volume, rounded to the nearest step: 0.6 * 65536
// + 0.5 is about 39322.1, which is cut to 39322.
uint32_t raw(float level) { return static_cast<uint32_t>(level * PA_VOLUME_NORM + 0.5f); }

// Both tests use the same microphone, hg_level, on a server they share, so rules, lock and mute
// have to be cleared after each test.
class LevelHoldTest : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    ASSERT_GE(otherClients, 0);
    test::SharedServer& shared = test::sharedServer(
        GetParam(), [](AudioDaemon& daemon) { daemon.addStartupModule(daemon.microphone("hg_level", "Level Mic")); });
    if (!shared.daemon) GTEST_SKIP() << shared.skipReason;
    daemon_ = shared.daemon.get();
    daemon_->useInThisProcess();
    audio_ = std::make_unique<PulseAudioHardware>();
    for (AudioObjectID device : devices()) {
      AudioPropertyValue uid;
      if (audio_->getPropertyData(device, {kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeInput, 0}, uid) ==
              kAudioNoError &&
          std::get<std::string>(uid) == "hg_level")
        device_ = device;
    }
    // The loop above reports nothing when no UID matches; device_ then keeps its initial value and
    // the test stops here.
    ASSERT_NE(device_, kAudioObjectUnknown);
    // The channel count comes from the device, and the tests build their level lists from it. A
    // failed read gives an empty list, so the check below catches that too.
    channels_ = levels().size();
    ASSERT_GT(channels_, 0u);
  }

  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when there is no hardware to restore.
    if (!audio_) return;
    // The rules go first, so that the unmute is written when no lock covers the microphone any
    // more.
    audio_->setLevelRule({});
    audio_->setLockRule({});
    audio_->setPropertyData(device_, kMute, AudioPropertyValue{uint32_t{0}});
  }

  std::vector<AudioObjectID> devices() {
    AudioPropertyValue value;
    EXPECT_EQ(audio_->getPropertyData(kAudioObjectSystemObject, kDevices, value), kAudioNoError);
    return std::get<std::vector<AudioObjectID>>(value);
  }
  std::vector<float> levels() {
    AudioPropertyValue value;
    if (audio_->getPropertyData(device_, kLevels, value) != kAudioNoError) return {};
    return std::get<std::vector<float>>(value);
  }
  // What another client reads of the source: every channel's raw volume.
  std::vector<uint32_t> serverVolumes() {
    std::vector<uint32_t> volumes;
    // In the sample below, front-left: ends in a colon and the number after it, 39322, is taken.
    // The words /, 60% and dB, do not end in one and are passed over. A label with no number after
    // it leaves the stream failed, which ends the loop.
    std::istringstream words(daemon_->runPactl({"get-source-volume", "hg_level"}).output);
    // "Volume: front-left: 39322 /  60% / -13.31 dB,   front-right: ..."
    for (std::string word; words >> word;)
      if (word.ends_with(':') && word != "Volume:" && word != "balance") {
        uint32_t value = 0;
        if (words >> value) volumes.push_back(value);
      }
    return volumes;
  }
  bool serverShows(const std::vector<float>& level) {
    const std::vector<uint32_t> volumes = serverVolumes();
    // Covers a failed or empty pactl answer as well, since the wanted level has at least one
    // channel.
    if (volumes.size() != level.size()) return false;
    for (std::size_t i = 0; i < level.size(); ++i) {
      // Subtracted as signed numbers, because unsigned ones would wrap when the server's value is
      // the lower. Two steps either way are allowed: for 0.6, 39320 to 39324.
      const long difference = static_cast<long>(volumes[i]) - static_cast<long>(raw(level[i]));
      if (difference > 2 || difference < -2) return false;
    }
    return true;
  }
  // The program's own level: the rule first, then the write, as the program does.
  void holdAt(const std::vector<float>& level) {
    // In the other order, a new level would be written while the old rule still stood. Moving from
    // 0.6 to 0.8, the write would then differ from the level being held.
    audio_->setLevelRule({{{"hg_level", level}}});
    ASSERT_EQ(audio_->setPropertyData(device_, kLevels, AudioPropertyValue{level}), kAudioNoError);
    // Waits for what pactl reads from the server, not for what audio_ itself reports.
    ASSERT_TRUE(eventually([&] { return serverShows(level); }));
  }

  AudioDaemon* daemon_ = nullptr;
  std::unique_ptr<PulseAudioHardware> audio_;
  AudioObjectID device_ = kAudioObjectUnknown;
  std::size_t channels_ = 0;
  ListenerRecorder recorder_;
};

TEST_P(LevelHoldTest, AnotherClientsChangeIsSetBackAndReportedWhileTheProgramsOwnStands) {
  const std::vector<float> sixty(channels_, 0.6f);
  // Written whole and read back whole.
  ASSERT_EQ(audio_->setPropertyData(device_, kLevels, AudioPropertyValue{sixty}), kAudioNoError);
  ASSERT_TRUE(eventually([&] { return serverShows(sixty); }));
  // One channel more than the device has is refused with a size error.
  EXPECT_EQ(audio_->setPropertyData(device_, kLevels, AudioPropertyValue{std::vector<float>(channels_ + 1, 0.5f)}),
            kAudioHardwareBadPropertySizeError);
  // The listener is added on the system object, but the report names the microphone, so the counts
  // below are asked for under device_.
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kLevelRestored, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  ASSERT_EQ(audio_->addPropertyListener(device_, kVolume, &ListenerRecorder::proc, &recorder_), kAudioNoError);
  holdAt(sixty);
  // The program's own write of the held level is never set back.
  EXPECT_EQ(recorder_.count(device_, kAudioHardwarePropertyLevelRestored), 0);

  test::OtherClient other;
  ASSERT_TRUE(other.ready());
  other.setVolume("hg_level", static_cast<unsigned>(channels_), raw(0.9f));
  ASSERT_TRUE(other.sync());
  // Nothing of the program runs: the service sets it back and says so.
  EXPECT_TRUE(recorder_.waitFor(device_, kAudioHardwarePropertyLevelRestored, 1));
  EXPECT_TRUE(eventually([&] { return serverShows(sixty); }));

  // A burst of changes sent back to back ends at the held level.
  for (int i = 0; i < 20; ++i) other.setVolume("hg_level", static_cast<unsigned>(channels_), raw(0.1f + 0.04f * i));
  ASSERT_TRUE(other.sync());
  // The burst climbs from 0.1 to 0.1 + 0.04 * 19 = 0.86 and no step is exactly 0.6, so reading 0.6
  // means the last change was set back too.
  EXPECT_TRUE(eventually([&] { return serverShows(sixty); }));

  // The user's own level through the program: held from then on, not fought.
  const int reported = recorder_.count(device_, kAudioHardwarePropertyLevelRestored);
  const std::vector<float> eighty(channels_, 0.8f);
  holdAt(eighty);
  // Polling would succeed at the first match. Showing that nothing sets the level back later takes
  // a pause and then a second look, with the report count unchanged.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(serverShows(eighty));
  EXPECT_EQ(recorder_.count(device_, kAudioHardwarePropertyLevelRestored), reported);
  other.setVolume("hg_level", static_cast<unsigned>(channels_), raw(0.3f));
  ASSERT_TRUE(other.sync());
  // The level returns to 0.8 and not to 0.6, so the newer rule has replaced the older one.
  EXPECT_TRUE(eventually([&] { return serverShows(eighty); }));

  // Without the rule, another client's level stays.
  audio_->setLevelRule({});
  other.setVolume("hg_level", static_cast<unsigned>(channels_), raw(0.3f));
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(eventually([&] { return serverShows(std::vector<float>(channels_, 0.3f)); }));
  // The same request was undone above while the rule stood. The second look after the pause shows
  // that it is now left alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(serverShows(std::vector<float>(channels_, 0.3f)));
}

TEST_P(LevelHoldTest, EveryChannelIsHeldAsItWasAndALockedMicrophoneStaysMuted) {
  std::vector<float> balanced(channels_, 0.6f);
  // Gives the last channel its own level where there is more than one: two channels hold 0.6 and
  // 0.3. The other client then sets 0.9 on every channel, so restoring one common level would not
  // pass.
  balanced.back() = channels_ > 1 ? 0.3f : 0.6f;
  holdAt(balanced);
  // Muted before the lock rule is set, so the lock meets a microphone that is already muted.
  ASSERT_EQ(audio_->setPropertyData(device_, kMute, AudioPropertyValue{uint32_t{1}}), kAudioNoError);
  audio_->setLockRule({{"hg_level"}});
  test::OtherClient other;
  ASSERT_TRUE(other.ready());
  other.setVolume("hg_level", static_cast<unsigned>(channels_), raw(0.9f));
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(eventually([&] { return serverShows(balanced); }));
  // Setting the level back never opens it.
  EXPECT_NE(daemon_->runPactl({"get-source-mute", "hg_level"}).output.find("yes"), std::string::npos);
  // The mute is checked twice: on the server through pactl above, and here as the program sees it.
  AudioPropertyValue mute;
  ASSERT_EQ(audio_->getPropertyData(device_, kMute, mute), kAudioNoError);
  EXPECT_EQ(std::get<uint32_t>(mute), 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, LevelHoldTest, ::testing::Values(Server::PulseAudio, Server::PipeWire),
                         test::serverTestName);

}  // namespace
}  // namespace hushgate
