// Who records from a microphone, against real servers: a private PulseAudio
// daemon, and PipeWire with pipewire-pulse where it starts on this machine.
// A level meter's stream is not use; every other application's stream is,
// named by its application, one entry per client.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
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
using test::kRunning;
using test::kUid;
using test::kUsers;
using test::ListenerRecorder;
using test::Server;
using test::SpawnedProcess;

// A capture client of the test's own (see tests/pulse_clients/capture_client.cpp),
// started and waited for until every stream it opened records.
class CaptureClient {
 public:
  CaptureClient(const AudioDaemon& daemon, const std::vector<std::string>& args, const std::string& log)
      : log_(daemon.directory() + "/" + log + ".log") {
    std::vector<std::string> argv{CAPTURE_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    process_ = SpawnedProcess::start(argv, daemon.clientEnvironment(), log_);
  }
  bool waitUntilReady() {
    for (int i = 0; i < 1000 && process_ && process_->running(); ++i) {
      std::ifstream file(log_);
      const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      if (text.find("ready") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  pid_t pid() const { return process_->pid(); }

 private:
  std::string log_;
  std::unique_ptr<SpawnedProcess> process_;
};

class DeviceUsersTest : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    test::SharedServer& shared = test::sharedServer(GetParam(), [](AudioDaemon& daemon) {
      for (const char* name : {"hg_users_a", "hg_users_b", "hg_users_c", "hg_users_d"})
        daemon.addStartupModule(daemon.microphone(name, name));
    });
    if (!shared.daemon) GTEST_SKIP() << shared.skipReason;
    daemon_ = shared.daemon.get();
    daemon_->useInThisProcess();
    audio_ = std::make_unique<PulseAudioHardware>();
  }
  void TearDown() override { audio_.reset(); }

  AudioObjectID deviceNamed(const std::string& sourceName) {
    AudioPropertyValue list;
    EXPECT_EQ(audio_->getPropertyData(kAudioObjectSystemObject, kDevices, list), kAudioNoError);
    for (AudioObjectID device : std::get<std::vector<AudioObjectID>>(list)) {
      AudioPropertyValue uid;
      if (audio_->getPropertyData(device, kUid, uid) == kAudioNoError && std::get<std::string>(uid) == sourceName)
        return device;
    }
    ADD_FAILURE() << "no device " << sourceName;
    return kAudioObjectUnknown;
  }

  bool running(AudioObjectID device) {
    AudioPropertyValue value;
    EXPECT_EQ(audio_->getPropertyData(device, kRunning, value), kAudioNoError);
    return std::get<uint32_t>(value) != 0;
  }

  std::vector<DeviceUser> users(AudioObjectID device) {
    AudioPropertyValue value;
    EXPECT_EQ(audio_->getPropertyData(device, kUsers, value), kAudioNoError);
    return std::get<std::vector<DeviceUser>>(value);
  }

  void listenToRunning(AudioObjectID device) {
    ASSERT_EQ(audio_->addPropertyListener(device, kRunning, &ListenerRecorder::proc, &recorder_), kAudioNoError);
  }

  // Until the server lists `count` capture streams on the source; PipeWire names
  // a new stream's source only in a later event.
  bool waitForStreams(const std::string& source, int count) {
    for (int i = 0; i < 500; ++i) {
      const std::string sources = daemon_->runPactl({"list", "sources", "short"}).output;
      const size_t at = sources.find("\t" + source + "\t");
      if (at != std::string::npos) {
        const std::string index = sources.substr(sources.rfind('\n', at) + 1, at - sources.rfind('\n', at) - 1);
        const std::string outputs = daemon_->runPactl({"list", "source-outputs", "short"}).output;
        int found = 0;
        for (size_t p = outputs.find("\t" + index + "\t"); p != std::string::npos;
             p = outputs.find("\t" + index + "\t", p + 1))
          ++found;
        if (found == count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  AudioDaemon* daemon_ = nullptr;
  std::unique_ptr<PulseAudioHardware> audio_;
  ListenerRecorder recorder_;
};

TEST_P(DeviceUsersTest, ARecorderIsUseNamedByItsApplicationAndProcess) {
  const AudioObjectID device = deviceNamed("hg_users_a");
  listenToRunning(device);
  EXPECT_TRUE(users(device).empty());
  auto recorder = daemon_->startClient({"parecord", "--device=hg_users_a", "--raw", "/dev/null"});
  ASSERT_TRUE(recorder);
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 1));
  EXPECT_TRUE(running(device));
  const std::vector<DeviceUser> expected{{"parecord", static_cast<uint32_t>(recorder->pid()), "pacat"}};
  EXPECT_EQ(users(device), expected);
  recorder->stop(SIGTERM);
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 2));
  EXPECT_FALSE(running(device));
  EXPECT_TRUE(users(device).empty());
}

TEST_P(DeviceUsersTest, ALevelMeterIsNotUseAloneNorBesideARecorder) {
  const AudioObjectID device = deviceNamed("hg_users_b");
  listenToRunning(device);
  CaptureClient meter(*daemon_, {"--device=hg_users_b", "--peak=1", "--name=Level Meter"}, "meter");
  ASSERT_TRUE(meter.waitUntilReady());
  ASSERT_TRUE(waitForStreams("hg_users_b", 1));
  EXPECT_FALSE(running(device));
  EXPECT_TRUE(users(device).empty());
  // The recorder's call comes after anything the meter could have caused, so it
  // is the only one when the meter caused none.
  auto recorder = daemon_->startClient({"parecord", "--device=hg_users_b", "--raw", "/dev/null"});
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 1));
  EXPECT_EQ(recorder_.count(device, kAudioDevicePropertyDeviceIsRunningSomewhere), 1);
  EXPECT_TRUE(running(device));
  const std::vector<DeviceUser> expected{{"parecord", static_cast<uint32_t>(recorder->pid()), "pacat"}};
  EXPECT_EQ(users(device), expected);
  recorder->stop(SIGTERM);
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 2));
  EXPECT_FALSE(running(device));
}

TEST_P(DeviceUsersTest, TwoStreamsOfOneClientAreOneUser) {
  const AudioObjectID device = deviceNamed("hg_users_c");
  CaptureClient client(*daemon_, {"--device=hg_users_c", "--record=2", "--name=Two Streams"}, "two-streams");
  ASSERT_TRUE(client.waitUntilReady());
  ASSERT_TRUE(waitForStreams("hg_users_c", 2));
  const std::vector<DeviceUser> expected{{"Two Streams", static_cast<uint32_t>(client.pid()), "capture_client"}};
  EXPECT_EQ(users(device), expected);
}

TEST_P(DeviceUsersTest, ASecondApplicationJoiningIsReportedOnTheRunningAddress) {
  const AudioObjectID device = deviceNamed("hg_users_d");
  listenToRunning(device);
  auto first = daemon_->startClient({"parecord", "--device=hg_users_d", "--raw", "/dev/null"});
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 1));
  CaptureClient second(*daemon_, {"--device=hg_users_d", "--record=1", "--name=Second"}, "second");
  ASSERT_TRUE(second.waitUntilReady());
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 2));
  EXPECT_TRUE(running(device));
  EXPECT_EQ(users(device).size(), 2u);
  first->stop(SIGTERM);
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 3));
  const std::vector<DeviceUser> expected{{"Second", static_cast<uint32_t>(second.pid()), "capture_client"}};
  EXPECT_EQ(users(device), expected);
}

INSTANTIATE_TEST_SUITE_P(Servers, DeviceUsersTest, ::testing::Values(Server::PulseAudio, Server::PipeWire),
                         test::serverTestName);

}  // namespace
}  // namespace hushgate
