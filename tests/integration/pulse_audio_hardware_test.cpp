// The audio service against real servers: a private PulseAudio daemon, and a
// private PipeWire session with pipewire-pulse where it starts on this machine.
#include "platform/linux/pulse/pulse_audio_hardware.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pulse/source_id_map.h"
#include "tests/integration/support/audio_servers.h"
#include "tests/integration/support/listener_recorder.h"
#include "tests/integration/support/own_native_client.h"
#include "tests/integration/support/property_addresses.h"
#include "tests/integration/support/pulse_daemon.h"
#include "tests/pulse_clients/other_client.h"

namespace hushgate {
namespace {

using test::AudioDaemon;
using test::kDevices;
using test::kHasChanged;
using test::kMute;
using test::kRunning;
using test::ListenerRecorder;
using test::Server;
using test::SpawnedProcess;

constexpr uint32_t kInput = kAudioObjectPropertyScopeInput;
constexpr uint32_t kOutput = kAudioObjectPropertyScopeOutput;
constexpr uint32_t kGlobal = kAudioObjectPropertyScopeGlobal;

// The first string is the source name, which the service returns as the device UID, and the second
// is the description, which it returns as the device name.
const std::vector<std::pair<std::string, std::string>> kMicrophones{
    {"hg_mic_a", "Mic A"}, {"hg_mic_b", "Mic B"}, {"hg_mic_c", "Mic C"}};

// As the initialiser of a global it runs before main(), and so before a test opens a connection or
// starts a thread.
const int otherClients = test::OtherClient::startHelper();

// The sources pactl lists, in index order, and whether each is a monitor.
struct ListedSource {
  uint32_t index;
  std::string name;
};

// Takes the first two fields of each line, so "3 hg_mic_a module-null-source.c ..." gives index 3
// and the name hg_mic_a. The result is sorted by index because the test compares it with the
// service's list position by position.
std::vector<ListedSource> listedMicrophones(const AudioDaemon& daemon) {
  std::vector<ListedSource> result;
  std::istringstream lines(daemon.runPactl({"list", "sources", "short"}).output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    ListedSource source{};
    // A line that does not begin with a number and a name, such as an empty one, is passed over.
    if (!(fields >> source.index >> source.name)) continue;
    // ".monitor" has eight characters, so the length test asks for a name in front of the suffix.
    if (source.name.size() > 8 && source.name.ends_with(".monitor")) continue;
    result.push_back(source);
  }
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return result;
}

// "Volume: front-left: 26214 /  40% / ..." → 26214.
long firstChannelRaw(const std::string& output) {
  // The search for the second colon starts seven characters on, behind "Volume:", so that it finds
  // the one after the channel name. stol() skips the blanks there and stops at the first character
  // that is no digit. Without "Volume:" the sum wraps round to 6, and the check below throws that
  // search's result away.
  const size_t volume = output.find("Volume:");
  const size_t colon = output.find(':', volume + 7);
  if (volume == std::string::npos || colon == std::string::npos) return -1;
  return std::stol(output.substr(colon + 1));
}

// Runs each test once per kind of server. The daemon is held by test::sharedServer(), not by the
// fixture, so tests put back the mutes and volumes they change and unload their modules. The
// service is new for each test.
class AudioHardwareTest : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    test::SharedServer& shared = test::sharedServer(GetParam(), [kind = GetParam()](AudioDaemon& daemon) {
      if (kind == Server::PulseAudio) daemon.addStartupModule({"module-sine-source", "source_name=hg_sine"});
      for (const auto& [name, description] : kMicrophones)
        daemon.addStartupModule(daemon.microphone(name, description));
      // A sink whose monitor is a source that must not be listed as a microphone.
      daemon.addStartupModule({"module-null-sink", "sink_name=hg_speaker"});
    });
    // A server that cannot run here skips the test instead of failing it. SetUp() ends at this
    // line, audio_ stays null, and TearDown() copes with that.
    if (!shared.daemon) GTEST_SKIP() << shared.skipReason;
    daemon_ = shared.daemon.get();
    // Has to come before the service is created: its constructor takes no server, so it depends on
    // what this process is set up to use.
    daemon_->useInThisProcess();
    audio_ = std::make_unique<PulseAudioHardware>();
  }

  void TearDown() override {
    // The service goes first because its listeners hold the address of recorder_, whose calls are
    // read next.
    audio_.reset();
    // A proc that ran on the test's own thread would have run where the program's
    // main thread runs.
    for (const auto& call : recorder_.calls()) EXPECT_NE(call.thread, mainThread_);
  }

  // The check is not fatal, as this function returns a value. After an error std::get() throws
  // unless the value holds a list, and GoogleTest reports the exception as a failure.
  std::vector<AudioObjectID> devices() {
    AudioPropertyValue value;
    EXPECT_EQ(audio_->getPropertyData(kAudioObjectSystemObject, kDevices, value), kAudioNoError);
    return std::get<std::vector<AudioObjectID>>(value);
  }

  // Reads at input scope, element 0. An error becomes nullopt, which equals no string, so a
  // comparison with it fails instead of throwing.
  std::optional<std::string> readString(AudioObjectID device, uint32_t selector) {
    AudioPropertyValue value;
    if (audio_->getPropertyData(device, {selector, kInput, 0}, value) != kAudioNoError) return std::nullopt;
    return std::get<std::string>(value);
  }

  std::optional<uint32_t> readU32(AudioObjectID device, const AudioObjectPropertyAddress& address) {
    AudioPropertyValue value;
    if (audio_->getPropertyData(device, address, value) != kAudioNoError) return std::nullopt;
    return std::get<uint32_t>(value);
  }

  // Fetches the list anew at each call, so the answer follows sources that come and go; this is
  // what lets tests poll it. A device that disappears between the list and the read gives nullopt
  // and is passed over.
  AudioObjectID deviceNamed(const std::string& sourceName) {
    for (AudioObjectID device : devices())
      if (readString(device, kAudioDevicePropertyDeviceUID) == sourceName) return device;
    return kAudioObjectUnknown;
  }

  // The recorder belongs to the fixture, so listeners added here can stay registered until
  // TearDown() ends the service.
  void listen(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    ASSERT_EQ(audio_->addPropertyListener(object, address, &ListenerRecorder::proc, &recorder_), kAudioNoError)
        << fourCharCodeText(address.selector);
  }

  // Loads a module at run time and returns its index, or a negative number.
  long loadModule(const AudioDaemon::Module& module) {
    std::vector<std::string> args{"load-module"};
    args.insert(args.end(), module.begin(), module.end());
    const SpawnedProcess::Result loaded = daemon_->runPactl(args);
    if (!loaded.ok()) return -1;
    // On success pactl prints the index of the new module and a newline, which stol() ignores.
    return std::stol(loaded.output);
  }

  // Asks the server through pactl and so checks the service from outside. Output without "yes"
  // counts as not muted.
  bool sourceMuted(const std::string& name) const {
    return daemon_->runPactl({"get-source-mute", name}).output.find("yes") != std::string::npos;
  }

  void unloadModule(long index) { EXPECT_TRUE(daemon_->runPactl({"unload-module", std::to_string(index)}).ok()); }

  AudioDaemon* daemon_ = nullptr;
  // Must be reset in TearDown(): recorder_ is declared after it and so would be destroyed before
  // it, with listeners still pointing there.
  std::unique_ptr<PulseAudioHardware> audio_;
  ListenerRecorder recorder_;
  // The fixture is constructed on the thread that runs the tests, so this is the thread on which
  // no proc may run.
  const std::thread::id mainThread_ = std::this_thread::get_id();
};

TEST_P(AudioHardwareTest, ListsTheSourcesThatAreNotMonitorsInIndexOrder) {
  const std::vector<ListedSource> listed = listedMicrophones(*daemon_);
  const std::vector<AudioObjectID> ids = devices();
  // Fatal, because the loop uses one index for both lists. Equal names at equal positions are what
  // shows the index order.
  ASSERT_EQ(ids.size(), listed.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(readString(ids[i], kAudioDevicePropertyDeviceUID), listed[i].name);
    EXPECT_NE(ids[i], kAudioObjectUnknown);
    EXPECT_NE(ids[i], kAudioObjectSystemObject);
  }
  for (const auto& [name, description] : kMicrophones) EXPECT_NE(deviceNamed(name), kAudioObjectUnknown) << name;
  EXPECT_EQ(deviceNamed("hg_speaker.monitor"), kAudioObjectUnknown);
  uint32_t size = 0;
  ASSERT_EQ(audio_->getPropertyDataSize(kAudioObjectSystemObject, kDevices, size), kAudioNoError);
  // The size is in bytes, 4 for each 32-bit id: three microphones give 12.
  EXPECT_EQ(size, 4 * ids.size());
}

TEST_P(AudioHardwareTest, ReadsEveryPropertyOfEveryMicrophone) {
  for (const auto& [name, description] : kMicrophones) {
    SCOPED_TRACE(name);
    const AudioObjectID device = deviceNamed(name);
    ASSERT_NE(device, kAudioObjectUnknown);
    // Neither start value is the expected one, so a call that reports success without setting the
    // size fails the checks below.
    uint32_t input = 0, output = 99;
    EXPECT_EQ(audio_->getPropertyDataSize(device, {kAudioDevicePropertyStreams, kInput, 0}, input), kAudioNoError);
    EXPECT_EQ(audio_->getPropertyDataSize(device, {kAudioDevicePropertyStreams, kOutput, 0}, output), kAudioNoError);
    // Four bytes are the id of one input stream. The output side has no streams, and that is a
    // size of 0, not an error.
    EXPECT_EQ(input, 4u);
    EXPECT_EQ(output, 0u);
    EXPECT_EQ(readString(device, kAudioObjectPropertyName), description);
    EXPECT_EQ(readU32(device, kMute),
              daemon_->runPactl({"get-source-mute", name}).output.find("yes") != std::string::npos ? 1u : 0u);
    EXPECT_EQ(readU32(device, kRunning), 0u);
    // Null sources have no ports: no data source, and nothing to translate.
    EXPECT_EQ(readU32(device, {kAudioDevicePropertyDataSource, kInput, 0}), 0u);
    AudioPropertyValue translation{AudioValueTranslation{1, std::nullopt}};
    EXPECT_NE(
        audio_->getPropertyData(device, {kAudioDevicePropertyDataSourceNameForIDCFString, kInput, 0}, translation),
        kAudioNoError);
    const long raw = firstChannelRaw(daemon_->runPactl({"get-source-volume", name}).output);
    AudioPropertyValue volume;
    ASSERT_EQ(audio_->getPropertyData(device, {kAudioDevicePropertyVolumeScalar, kInput, 1}, volume), kAudioNoError);
    // 65536 is PulseAudio's 100 %. A raw value of 26214 gives 0.4, and a source amplified to
    // 98304, which is 150 %, would still read 1.0.
    EXPECT_FLOAT_EQ(std::get<float>(volume), std::min(1.0f, static_cast<float>(raw) / 65536.0f));
    // Element 0 is only checked for an answer here; its value, the mean of the channels, is
    // checked where a test sets the channels apart.
    ASSERT_EQ(audio_->getPropertyData(device, {kAudioDevicePropertyVolumeScalar, kInput, 0}, volume), kAudioNoError);
    AudioPropertyValue ignored;
    EXPECT_EQ(audio_->getPropertyData(device, {fourCharCode("zzzz"), kInput, 0}, ignored),
              kAudioHardwareUnknownPropertyError);
    EXPECT_NE(audio_->getPropertyData(device, {kAudioDevicePropertyMute, kOutput, 0}, ignored), kAudioNoError);
    // The volume can be read and listened to, but not written.
    EXPECT_NE(audio_->setPropertyData(device, {kAudioDevicePropertyVolumeScalar, kInput, 1}, AudioPropertyValue{0.5f}),
              kAudioNoError);
  }
}

TEST_P(AudioHardwareTest, AnswersErrorsForObjectsAndPropertiesItDoesNotHave) {
  AudioPropertyValue value;
  EXPECT_EQ(audio_->getPropertyData(kAudioObjectSystemObject, {kAudioDevicePropertyMute, kGlobal, 0}, value),
            kAudioHardwareUnknownPropertyError);
  // Well above the last listed id, so that it names no device.
  const AudioObjectID absent = devices().back() + 1000;
  // A listener at an address no change is reported on would never be called.
  const AudioObjectID first = devices().front();
  // Each address is one step away from one that is reported: the wrong scope for the mute and the
  // running state, and element 2 for the volume, which is reported on elements 0 and 1.
  for (const AudioObjectPropertyAddress& never :
       {AudioObjectPropertyAddress{kAudioDevicePropertyMute, kGlobal, 0},
        AudioObjectPropertyAddress{kAudioDevicePropertyDeviceIsRunningSomewhere, kAudioObjectPropertyScopeInput, 0},
        AudioObjectPropertyAddress{kAudioDevicePropertyVolumeScalar, kAudioObjectPropertyScopeInput, 2}})
    EXPECT_EQ(audio_->addPropertyListener(first, never, &ListenerRecorder::proc, &recorder_),
              kAudioHardwareUnknownPropertyError)
        << fourCharCodeText(never.selector);
  for (AudioObjectID object : {kAudioObjectUnknown, absent}) {
    EXPECT_EQ(audio_->getPropertyData(object, kMute, value), kAudioHardwareBadObjectError);
    EXPECT_EQ(audio_->setPropertyData(object, kMute, AudioPropertyValue{uint32_t{1}}), kAudioHardwareBadObjectError);
    EXPECT_NE(audio_->addPropertyListener(object, kMute, &ListenerRecorder::proc, &recorder_), kAudioNoError);
  }
  // No id but a listed device's names anything: not a monitor's, not one of an
  // earlier connection of this process, not one never handed out.
  const std::vector<AudioObjectID> listed = devices();
  // Goes through the gaps and past the end. If the last two listed ids were 40 and 42, then 41 and
  // 43 to 91 would each have to give the bad-object error.
  for (AudioObjectID id = pulse::SourceIdMap::kFirstId; id < listed.back() + 50; ++id) {
    if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
    EXPECT_EQ(audio_->getPropertyData(id, kMute, value), kAudioHardwareBadObjectError) << id;
  }
}

TEST_P(AudioHardwareTest, SetsMuteAndReadsItBackOnEveryDevice) {
  for (AudioObjectID device : devices()) {
    // Muting comes first and unmuting last, so the devices are left open. There is no wait between
    // write and read: once the write has returned without error, the read must give the new value.
    for (uint32_t mute : {1u, 0u}) {
      ASSERT_EQ(audio_->setPropertyData(device, kMute, AudioPropertyValue{mute}), kAudioNoError);
      EXPECT_EQ(readU32(device, kMute), mute) << *readString(device, kAudioDevicePropertyDeviceUID);
    }
  }
}

TEST_P(AudioHardwareTest, AMuteChangeByAnotherClientCallsTheMuteProc) {
  const AudioObjectID device = deviceNamed("hg_mic_a");
  listen(device, kMute);
  ASSERT_TRUE(daemon_->runPactl({"set-source-mute", "hg_mic_a", "1"}).ok());
  // The count is the total since the recorder was created, not the number of new calls; so the
  // second change waits for 2.
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyMute, 1));
  EXPECT_EQ(readU32(device, kMute), 1u);
  ASSERT_TRUE(daemon_->runPactl({"set-source-mute", "hg_mic_a", "0"}).ok());
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyMute, 2));
  EXPECT_EQ(readU32(device, kMute), 0u);
}

TEST_P(AudioHardwareTest, AVolumeChangeCallsTheVolumeProcsOfBothElements) {
  const AudioObjectID device = deviceNamed("hg_mic_b");
  listen(device, {kAudioDevicePropertyVolumeScalar, kInput, 0});
  listen(device, {kAudioDevicePropertyVolumeScalar, kInput, 1});
  ASSERT_TRUE(daemon_->runPactl({"set-source-volume", "hg_mic_b", "40%", "60%"}).ok());
  // The last argument picks the element. One change of volume has to reach the listeners of both.
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyVolumeScalar, 1, 0));
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyVolumeScalar, 1, 1));
  AudioPropertyValue first, average;
  ASSERT_EQ(audio_->getPropertyData(device, {kAudioDevicePropertyVolumeScalar, kInput, 1}, first), kAudioNoError);
  ASSERT_EQ(audio_->getPropertyData(device, {kAudioDevicePropertyVolumeScalar, kInput, 0}, average), kAudioNoError);
  // Element 1 is the first channel and element 0 the mean of the two, (0.4 + 0.6) / 2 = 0.5. The
  // tolerance is for the server's whole numbers: 40 % is stored as 26214 of 65536, a little under
  // 0.4.
  EXPECT_NEAR(std::get<float>(first), 0.4f, 0.001f);
  EXPECT_NEAR(std::get<float>(average), 0.5f, 0.001f);
  // Puts the volume back for later tests, and waits for the call that this causes too.
  ASSERT_TRUE(daemon_->runPactl({"set-source-volume", "hg_mic_b", "100%"}).ok());
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyVolumeScalar, 2, 1));
}

TEST_P(AudioHardwareTest, ARecordingClientCallsTheRunningProcAndFlipsTheRunningState) {
  const AudioObjectID device = deviceNamed("hg_mic_a");
  listen(device, kRunning);
  // The recording goes to /dev/null, so the stream stays open without filling a disk until the
  // client is stopped.
  auto recording = daemon_->startClient({"parecord", "--device=hg_mic_a", "--raw", "/dev/null"});
  ASSERT_TRUE(recording);
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 1));
  EXPECT_EQ(readU32(device, kRunning), 1u);
  // Only the microphone in use changes its state, not its neighbours.
  EXPECT_EQ(readU32(deviceNamed("hg_mic_b"), kRunning), 0u);
  recording->stop(SIGTERM);
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 2));
  EXPECT_EQ(readU32(device, kRunning), 0u);
}

TEST_P(AudioHardwareTest, ALoopbackFromAMicrophoneDoesNotCountAsUse) {
  const AudioObjectID device = deviceNamed("hg_mic_b");
  listen(device, kRunning);
  const long loopback = loadModule({"module-loopback", "source=hg_mic_b", "sink=hg_speaker"});
  ASSERT_GE(loopback, 0);
  // Wait for the loopback's capture stream itself.
  bool streaming = false;
  // Looks up to 500 times with 10 ms between, so for at least five seconds. Any capture stream
  // will do, as this test has not started a recording client yet. Without this wait the read below
  // could come before the loopback captures at all and prove nothing.
  for (int i = 0; i < 500 && !streaming; ++i) {
    streaming = daemon_->runPactl({"list", "source-outputs"}).output.find("Source Output #") != std::string::npos;
    if (!streaming) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(streaming);
  EXPECT_EQ(readU32(device, kRunning), 0u);
  // An application's stream after it: its call comes after anything the loopback
  // could have caused, so it is the only call when the loopback caused none.
  auto recording = daemon_->startClient({"parecord", "--device=hg_mic_b", "--raw", "/dev/null"});
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 1));
  // waitFor() shows that a call has come; the exact count shows that the loopback did not add one.
  EXPECT_EQ(recorder_.count(device, kAudioDevicePropertyDeviceIsRunningSomewhere), 1);
  EXPECT_EQ(readU32(device, kRunning), 1u);
  recording->stop(SIGTERM);
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 2));
  EXPECT_EQ(readU32(device, kRunning), 0u);
  unloadModule(loopback);
}

TEST_P(AudioHardwareTest, LoadingAndUnloadingAMicrophoneCallsTheDeviceListProc) {
  listen(kAudioObjectSystemObject, kDevices);
  const long module = loadModule(daemon_->microphone("hg_plugged", "Plugged in"));
  ASSERT_GE(module, 0);
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 1));
  const AudioObjectID plugged = deviceNamed("hg_plugged");
  ASSERT_NE(plugged, kAudioObjectUnknown);
  EXPECT_EQ(readString(plugged, kAudioObjectPropertyName), "Plugged in");
  // This listener is still registered when its device goes away, a case the service has to
  // survive.
  listen(plugged, kMute);
  // Read afresh and not taken to be 1, because loading one module may cause more than one call.
  const int before = recorder_.count(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  unloadModule(module);
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, before + 1));
  EXPECT_EQ(deviceNamed("hg_plugged"), kAudioObjectUnknown);
  AudioPropertyValue value;
  // The id stays dead after the source is gone: reads and new listeners get the bad-object error.
  EXPECT_EQ(audio_->getPropertyData(plugged, kMute, value), kAudioHardwareBadObjectError);
  EXPECT_EQ(audio_->addPropertyListener(plugged, kMute, &ListenerRecorder::proc, &recorder_),
            kAudioHardwareBadObjectError);
}

TEST_P(AudioHardwareTest, ADescriptionChangeCallsTheHasChangedProc) {
  // The description is changed through runPacmd(), which the test reaches through PulseDaemon; for
  // another kind of daemon the cast gives null and the test is skipped.
  auto* pulse = dynamic_cast<test::PulseDaemon*>(daemon_);
  if (pulse == nullptr) GTEST_SKIP() << "pipewire-pulse has no command that changes a source's description";
  const AudioObjectID device = deviceNamed("hg_mic_c");
  listen(device, kHasChanged);
  const std::string renamed = "Renamed \"%s\" микрофон";
  std::string hex;
  // Two digits for each byte: '%', 0x25, becomes "25". With a plain char, which may be signed, the
  // bytes of the Cyrillic letters could be negative and give negative indexes. The "00" added in
  // the command below is the zero byte that ends a text property.
  for (unsigned char c : renamed) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // Hex keeps every byte as it is, quotes and all.
  ASSERT_TRUE(pulse->runPacmd({"update-source-proplist", "hg_mic_c", "device.description=hex:" + hex + "00"}).ok());
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceHasChanged, 1));
  EXPECT_EQ(readString(device, kAudioObjectPropertyName), renamed);
  // Gives the microphone its old name back, which later tests look for. A plain name needs no hex.
  ASSERT_TRUE(pulse->runPacmd({"update-source-proplist", "hg_mic_c", "device.description=\"Mic C\""}).ok());
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceHasChanged, 2));
}

TEST_P(AudioHardwareTest, DescriptionsComeBackByteForByte) {
  std::string longText;
  while (longText.size() < 5000) longText += "Long microphone name ";
  // The piece has 21 characters, so the loop stops at 239 pieces or 5019 characters, and this cuts
  // the text to exactly 5000.
  longText.resize(5000);
  const std::vector<std::string> descriptions{"%s %n %@ %d %x %%", "Quote \"double\" and \\ backslash",
                                              "Quote 'single' and \"double\"", "Микрофон — 麦克风 — 🎤 Ünïcödé",
                                              longText};
  for (const std::string& description : descriptions) {
    // What a daemon cannot take as a module argument is noted and left out, so the other
    // descriptions are still tested.
    if (!daemon_->canDescribe(description)) {
      std::printf("[ NOTE     ] %s cannot be given the description %s at load time\n", daemon_->name().c_str(),
                  description.substr(0, 40).c_str());
      continue;
    }
    SCOPED_TRACE(description.substr(0, 40));
    const long module = loadModule(daemon_->microphone("hg_described", description));
    ASSERT_GE(module, 0);
    ASSERT_TRUE(daemon_->waitForSource("hg_described", true));
    const AudioObjectID device = deviceNamed("hg_described");
    ASSERT_NE(device, kAudioObjectUnknown);
    EXPECT_EQ(readString(device, kAudioObjectPropertyName), description);
    unloadModule(module);
    // The next round uses the same source name. While the old source still holds it, the new one
    // could be given another name and deviceNamed() would not find it.
    ASSERT_TRUE(daemon_->waitForSource("hg_described", false));
  }
}

// Ends the service before the listeners of a test body go, whichever way it ends:
// declared after them, it goes first.
struct EndsFirst {
  // A reference to the fixture's own pointer, so the reset() in TearDown() later finds it empty.
  std::unique_ptr<PulseAudioHardware>& audio;
  ~EndsFirst() { audio.reset(); }
};

// A proc that, on the pulse thread, registers another listener and tries a read.
struct FromAProc {
  AudioHardware* audio;
  ListenerRecorder* recorder;
  // Both start at 1, which the test takes to mean that the proc has not run. They are atomic
  // because the proc writes them on another thread. It writes read last, so once that has changed
  // registered is set as well.
  std::atomic<OSStatus> registered{1};
  std::atomic<OSStatus> read{1};

  static OSStatus proc(AudioObjectID object, uint32_t, const AudioObjectPropertyAddress*, void* data) {
    auto& self = *static_cast<FromAProc*>(data);
    self.registered = self.audio->addPropertyListener(object, {kAudioDevicePropertyVolumeScalar, kInput, 1},
                                                      &ListenerRecorder::proc, self.recorder);
    AudioPropertyValue value;
    // A read has to wait for the server, and waiting here would hold up the very thread the proc
    // runs on. The service is expected to refuse it at once.
    self.read = self.audio->getPropertyData(object, kMute, value);
    return 0;
  }
};

TEST_P(AudioHardwareTest, AProcMayRegisterListenersButNotWaitForTheServer) {
  const AudioObjectID device = deviceNamed("hg_mic_c");
  FromAProc fromAProc{audio_.get(), &recorder_};
  const EndsFirst ends{audio_};
  ASSERT_EQ(audio_->addPropertyListener(device, kMute, &FromAProc::proc, &fromAProc), kAudioNoError);
  ASSERT_TRUE(daemon_->runPactl({"set-source-mute", "hg_mic_c", "toggle"}).ok());
  // Waits up to 1000 times 5 ms, about five seconds, for the proc's last write.
  for (int i = 0; i < 1000 && fromAProc.read == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(fromAProc.registered, kAudioNoError);
  EXPECT_EQ(fromAProc.read, kAudioHardwareIllegalOperationError);
  // Shows that the listener added from inside the proc really works, not merely that adding it
  // returned no error.
  ASSERT_TRUE(daemon_->runPactl({"set-source-volume", "hg_mic_c", "50%"}).ok());
  EXPECT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyVolumeScalar, 1, 1));
  // The second toggle undoes the first. The proc may run again because of it, so fromAProc has to
  // outlive the service.
  ASSERT_TRUE(daemon_->runPactl({"set-source-mute", "hg_mic_c", "toggle"}).ok());
  ASSERT_TRUE(daemon_->runPactl({"set-source-volume", "hg_mic_c", "100%"}).ok());
}

// As the lock does on every mute call: read the mute and mute again what reads 0.
// True once the server says the source is muted.
bool enforceUntilMuted(AudioHardware& audio, AudioObjectID device, const ListenerRecorder& told, int seen,
                       const std::function<bool()>& muted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits at most 100 ms for a further call and then asks the server in any case, so the loop
    // also ends when the source is muted without another report.
    if (told.waitFor(device, kAudioDevicePropertyMute, seen + 1, -1, std::chrono::milliseconds(100))) {
      // The count is taken before the read. A change reported after this point then makes the next
      // round read again; counting after the read could swallow it.
      seen = told.count(device, kAudioDevicePropertyMute);
      AudioPropertyValue value;
      if (audio.getPropertyData(device, kMute, value) == kAudioNoError && std::get<uint32_t>(value) == 0)
        audio.setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}});
    }
    if (muted()) return true;
  }
  return false;
}

TEST_P(AudioHardwareTest, AnUnmuteTheServerTakesRightAfterOurMuteIsReported) {
  const pid_t server = daemon_->pid();
  ASSERT_GT(server, 0);
  // A server serves the clients whose requests wait in a fixed order of their
  // connections, which differs between servers: each order gets its rounds.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::unique_ptr<test::OtherClient> other;
    audio_.reset();
    // Even rounds connect the other client first, odd rounds the service. The later half of the
    // rounds also turns round who sends first, so each of the four combinations runs twice: round
    // 5, for example, connects ours first and sends theirs first.
    if (round % 2 == 0) other = std::make_unique<test::OtherClient>();
    audio_ = std::make_unique<PulseAudioHardware>();
    PulseAudioHardware& ours = *audio_;
    if (!other) other = std::make_unique<test::OtherClient>();
    ASSERT_TRUE(other->ready());
    // Each round has a new connection, on which ids from an earlier one name nothing, so the
    // device is looked up again.
    AudioObjectID device = kAudioObjectUnknown;
    AudioPropertyValue list;
    ASSERT_EQ(ours.getPropertyData(kAudioObjectSystemObject, kDevices, list), kAudioNoError);
    for (AudioObjectID id : std::get<std::vector<AudioObjectID>>(list)) {
      AudioPropertyValue uid;
      if (ours.getPropertyData(id, {kAudioDevicePropertyDeviceUID, kInput, 0}, uid) == kAudioNoError &&
          std::get<std::string>(uid) == "hg_mic_a")
        device = id;
    }
    ASSERT_NE(device, kAudioObjectUnknown);
    // The fixture's recorder outlives every connection of the fixture.
    ListenerRecorder& told = recorder_;
    ASSERT_EQ(ours.addPropertyListener(device, kMute, &ListenerRecorder::proc, &told), kAudioNoError);
    // Mutes first so that the unmute that follows is a change.
    ASSERT_EQ(ours.setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}}), kAudioNoError);
    // Their unmute: we are told.
    int seen = told.count(device, kAudioDevicePropertyMute);
    other->setMute("hg_mic_a", false);
    ASSERT_TRUE(other->sync());
    ASSERT_TRUE(told.waitFor(device, kAudioDevicePropertyMute, seen + 1));
    // Our mute, and their second unmute behind it, reach the stopped server
    // together: our fetches come after both and read 0, as the state did before
    // our mute.
    seen = told.count(device, kAudioDevicePropertyMute);
    // While stopped, the server reads nothing, so both requests are waiting when it goes on. No
    // assertion may stand between here and SIGCONT: one that failed would leave the test with the
    // server still stopped.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    // Starts as an error, so the later check passes only if the write has really returned success.
    OSStatus written = kAudioHardwareUnspecifiedError;
    // And which of two requests waiting on different connections it takes first
    // need not follow the order they came in: each order of sending gets its rounds too.
    const bool theirsSentFirst = round >= 4;
    if (theirsSentFirst) {
      other->setMute("hg_mic_a", false);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The write waits for an answer that the stopped server cannot give, so it needs a thread of
    // its own. The thread uses written by reference; it is joined after SIGCONT and before the
    // result is read.
    std::thread mute([&] { written = ours.setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!theirsSentFirst) {
      other->setMute("hg_mic_a", false);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    mute.join();
    ASSERT_TRUE(other->sync());
    EXPECT_EQ(written, kAudioNoError);
    // Both orders are allowed. If the source is muted already, their unmute came first and the
    // round has nothing left to enforce, which is noted but is no failure.
    if (sourceMuted("hg_mic_a"))
      std::printf("[ NOTE     ] %s took their unmute before our mute this time\n", daemon_->name().c_str());
    // Uses the count from before the server was stopped, so reports that arrived in the meantime
    // are still acted on.
    ASSERT_TRUE(enforceUntilMuted(ours, device, told, seen, [&] { return sourceMuted("hg_mic_a"); }))
        << "their unmute after our mute was never reported";
  }
  ASSERT_TRUE(daemon_->runPactl({"set-source-mute", "hg_mic_a", "0"}).ok());
}

TEST_P(AudioHardwareTest, ASourceReloadedInOneBurstIsANewDeviceAndItsOldIdNamesNothing) {
  listen(kAudioObjectSystemObject, kDevices);
  const AudioDaemon::Module module = daemon_->microphone("hg_replug", "Replugged");
  const long first = loadModule(module);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(daemon_->waitForSource("hg_replug", true));
  AudioObjectID before = kAudioObjectUnknown;
  // pactl may show the source before the service has heard of it, so the lookup is repeated for up
  // to 2.5 seconds.
  for (int i = 0; i < 500 && before == kAudioObjectUnknown; ++i) {
    before = deviceNamed("hg_replug");
    if (before == kAudioObjectUnknown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(before, kAudioObjectUnknown);
  // A recorder apart from the fixture's, so that calls made for the old device can be counted
  // alone.
  ListenerRecorder old;
  const EndsFirst ends{audio_};
  ASSERT_EQ(audio_->addPropertyListener(before, kMute, &ListenerRecorder::proc, &old), kAudioNoError);

  // Unloaded and loaded again back to back, as a module reload or a flaky link does.
  // The new source may take the old index, or (the old one still there) the name
  // hg_replug.2: either way it is another device.
  test::OtherClient other;
  ASSERT_TRUE(other.ready());
  std::string arguments;
  // The first element is the module's name and the rest are joined with blanks: {"module-x",
  // "a=1", "b=2"} gives "a=1 b=2".
  for (size_t i = 1; i < module.size(); ++i) arguments += (i > 1 ? " " : "") + module[i];
  other.unloadModule(static_cast<uint32_t>(first));
  other.loadModule(module.front(), arguments);
  const uint32_t second = other.waitForLoad();
  // An invalid index means that the load failed.
  ASSERT_NE(second, PA_INVALID_INDEX);

  AudioObjectID after = kAudioObjectUnknown;
  std::string uid;
  for (int i = 0; i < 1000 && after == kAudioObjectUnknown; ++i) {
    for (AudioObjectID device : devices()) {
      const std::optional<std::string> name = readString(device, kAudioDevicePropertyDeviceUID);
      // The prefix also accepts hg_replug.2, and leaving out the old id keeps a list that still
      // shows the old device from being taken for success.
      if (device != before && name && name->starts_with("hg_replug")) {
        after = device;
        uid = *name;
      }
    }
    if (after == kAudioObjectUnknown) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(after, kAudioObjectUnknown);
  // If the new source has the plain name, this waits until that is there. If it became
  // hg_replug.2, the argument is false, and this waits until the old source has gone.
  ASSERT_TRUE(daemon_->waitForSource("hg_replug", uid == "hg_replug"));
  const std::vector<AudioObjectID> listed = devices();
  EXPECT_EQ(std::count(listed.begin(), listed.end(), before), 0);
  AudioPropertyValue value;
  EXPECT_EQ(audio_->getPropertyData(before, kMute, value), kAudioHardwareBadObjectError);
  EXPECT_EQ(audio_->setPropertyData(before, kMute, AudioPropertyValue{uint32_t{1}}), kAudioHardwareBadObjectError);
  EXPECT_EQ(audio_->addPropertyListener(before, kMute, &ListenerRecorder::proc, &old), kAudioHardwareBadObjectError);
  // The new device is told about under its own id only.
  listen(after, kMute);
  ASSERT_TRUE(daemon_->runPactl({"set-source-mute", uid, "1"}).ok());
  ASSERT_TRUE(recorder_.waitFor(after, kAudioDevicePropertyMute, 1));
  // Looked at after the new device's call has come, so the change of mute has been reported by
  // then, and not under the old id.
  EXPECT_EQ(old.count(before, kAudioDevicePropertyMute), 0);
  unloadModule(second);
  ASSERT_TRUE(daemon_->waitForSource(uid, false));
}

// Polls pactl: the guard's writes come from the pulse thread, with nothing to wait on.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_P(AudioHardwareTest, TheRuleMutesANewMicrophoneAsTheServerAnnouncesIt) {
  // The first field says whether new microphones are muted, the second lists the UIDs left open.
  // The empty rule set further down mutes nothing.
  audio_->setNewDeviceRule({true, {"hg_rule_open"}});
  std::vector<long> modules;
  // One for each outcome: muted and later released by the rule, left open by it, and muted by it
  // but then taken over by the program.
  for (const char* name : {"hg_rule_new", "hg_rule_open", "hg_rule_taken"}) {
    modules.push_back(loadModule(daemon_->microphone(name, name)));
    ASSERT_GE(modules.back(), 0);
  }
  modules.push_back(loadModule({"module-null-sink", "sink_name=hg_rule_sink"}));
  ASSERT_GE(modules.back(), 0);

  // Nothing of the program ran: the service muted it on the server's announcement.
  EXPECT_TRUE(eventually([&] { return sourceMuted("hg_rule_new"); }));
  ASSERT_TRUE(eventually([&] { return deviceNamed("hg_rule_open") != kAudioObjectUnknown; }));
  // The UID the rule leaves open, and a sink's monitor, are given back their mute.
  EXPECT_FALSE(sourceMuted("hg_rule_open"));
  EXPECT_EQ(readU32(deviceNamed("hg_rule_open"), kMute), 0u);
  EXPECT_FALSE(sourceMuted("hg_rule_sink.monitor"));
  EXPECT_EQ(readU32(deviceNamed("hg_rule_new"), kMute), 1u);

  // The program takes one into its own hands; the rule then releases the other.
  ASSERT_TRUE(eventually([&] { return sourceMuted("hg_rule_taken"); }));
  // The source is muted already, so the server sees no change. What changes is whose mute it is:
  // once the program has set it, dropping the rule must not undo it.
  ASSERT_EQ(audio_->setPropertyData(deviceNamed("hg_rule_taken"), kMute, AudioPropertyValue{uint32_t{1}}),
            kAudioNoError);
  // There is no polling after this call: the mutes the rule had set must be gone by the time it
  // returns.
  audio_->setNewDeviceRule({});
  EXPECT_FALSE(sourceMuted("hg_rule_new"));
  EXPECT_EQ(readU32(deviceNamed("hg_rule_new"), kMute), 0u);
  EXPECT_TRUE(sourceMuted("hg_rule_taken"));

  // Without a rule that mutes, a new microphone comes as the server made it.
  const long later = loadModule(daemon_->microphone("hg_rule_later", "Later"));
  ASSERT_GE(later, 0);
  modules.push_back(later);
  ASSERT_TRUE(eventually([&] { return deviceNamed("hg_rule_later") != kAudioObjectUnknown; }));
  EXPECT_FALSE(sourceMuted("hg_rule_later"));
  // Unloads the sink as well, so the next test finds the daemon with the modules it had before.
  for (long module : modules) unloadModule(module);
}

TEST_P(AudioHardwareTest, TheLockRuleMutesALockedMicrophoneAgainAndReportsIt) {
  const AudioObjectID device = deviceNamed("hg_mic_b");
  ASSERT_NE(device, kAudioObjectUnknown);
  listen(kAudioObjectSystemObject, {kAudioHardwarePropertyRemuted, kGlobal, 0});
  ASSERT_EQ(audio_->setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}}), kAudioNoError);
  audio_->setLockRule({{"hg_mic_b"}});
  test::OtherClient other;
  ASSERT_TRUE(other.ready());
  // On PipeWire a locked node is read-only for the other client; any
  // unrestricted client can give it W back, and what it opens then is muted again.
  const auto giveRightsBack = [&] {
    if (GetParam() != Server::PipeWire) return;
    ASSERT_TRUE(test::OwnNativeClient::giveRights("hushgate-test-other", "hg_mic_b"));
  };
  giveRightsBack();

  // Nothing of the program runs: the service mutes again and says so, for the
  // device the report names.
  other.setMute("hg_mic_b", false);
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(recorder_.waitFor(device, kAudioHardwarePropertyRemuted, 1));
  EXPECT_TRUE(eventually([&] { return sourceMuted("hg_mic_b"); }));
  EXPECT_EQ(readU32(device, kMute), 1u);

  // A burst of unmutes sent back to back ends muted, each undone one reported.
  for (int i = 0; i < 20; ++i) {
    other.setMute("hg_mic_b", false);
    other.setMute("hg_mic_b", true);
  }
  other.setMute("hg_mic_b", false);
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(eventually([&] { return sourceMuted("hg_mic_b"); }));
  EXPECT_TRUE(recorder_.waitFor(device, kAudioHardwarePropertyRemuted, 2));
  // What is left to come of the burst, before the counts below.
  EXPECT_TRUE(eventually([&] { return readU32(device, kMute) == 1u; }));

  // The program's own unmute is left alone, even before the program hands over
  // a rule without the device.
  ASSERT_EQ(audio_->setPropertyData(device, kMute, AudioPropertyValue{uint32_t{0}}), kAudioNoError);
  const int reported = recorder_.count(device, kAudioHardwarePropertyRemuted);
  listen(device, kMute);
  const int changes = recorder_.count(device, kAudioDevicePropertyMute);
  // One at a time: pipewire-pulse drops a request that matches the state it
  // last saw, which an unmute sent right behind a mute can do.
  other.setMute("hg_mic_b", true);
  ASSERT_TRUE(other.sync());
  ASSERT_TRUE(eventually([&] { return sourceMuted("hg_mic_b"); }));
  other.setMute("hg_mic_b", false);
  ASSERT_TRUE(other.sync());
  // Both changes have reached the service, and a mute it sent for either went
  // out before the listener was told.
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyMute, changes + 2));
  EXPECT_FALSE(sourceMuted("hg_mic_b"));
  EXPECT_EQ(recorder_.count(device, kAudioHardwarePropertyRemuted), reported);

  // Muted by the program again, it is the rule's again.
  ASSERT_EQ(audio_->setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}}), kAudioNoError);
  giveRightsBack();
  other.setMute("hg_mic_b", false);
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(recorder_.waitFor(device, kAudioHardwarePropertyRemuted, reported + 1));
  EXPECT_TRUE(eventually([&] { return sourceMuted("hg_mic_b"); }));

  // Without the rule, an unmute stays.
  audio_->setLockRule({});
  other.setMute("hg_mic_b", false);
  ASSERT_TRUE(other.sync());
  EXPECT_TRUE(eventually([&] { return readU32(device, kMute) == 0u; }));
  EXPECT_FALSE(sourceMuted("hg_mic_b"));
}

// Creates the whole suite once for each server, with test::serverTestName supplying the suffix of
// the test names.
INSTANTIATE_TEST_SUITE_P(Servers, AudioHardwareTest, ::testing::Values(Server::PulseAudio, Server::PipeWire),
                         test::serverTestName);

}  // namespace
}  // namespace hushgate
