// The recorders people use, against real servers: each is named by its program
// and its own pid, whatever the stream itself says; and a recorder on a source
// remapped from a microphone is a user of that microphone too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pulse/pulse_audio_hardware.h"
#include "tests/integration/support/audio_servers.h"
#include "tests/integration/support/listener_recorder.h"
#include "tests/integration/support/property_addresses.h"

namespace hushgate {

// Printed by gtest when a comparison of users fails. gtest finds it by argument-dependent lookup,
// so it stands in hushgate itself: in the unnamed namespace below, that lookup would miss it.
void PrintTo(const DeviceUser& user, std::ostream* out) {
  *out << "{\"" << user.name << "\", " << user.pid << ", \"" << user.binary << "\", through \"" << user.through
       << "\"}";
}

namespace {

using test::AudioDaemon;
using test::kDevices;
using test::kRunning;
using test::kUid;
using test::kUsers;
using test::ListenerRecorder;
using test::Server;
using test::SpawnedProcess;

// One program to launch and the user the service must then report for it. `name` and `binary`
// differ where a command is another program under a second name: parecord runs as pacat.
struct Recorder {
  // Labels failures and names the program's log file, so it has to be fit for a file name.
  const char* what;
  std::vector<std::string> argv;  // SOURCE stands for the source's name
  bool pipewireOnly;
  const char* name;
  const char* binary;
};

// A row's position matters: row i records from the source sourceFor(i), which SetUp creates by
// walking this same table. A new row therefore gets its source without further changes.
const std::vector<Recorder>& recorders() {
  static const std::vector<Recorder> all{
      {"arecord",
       {"arecord", "-D", "pulse", "-f", "S16_LE", "-c", "2", "-r", "44100", "-t", "raw", "/dev/null"},
       false,
       "arecord",
       "aplay"},
      {"parecord", {"parecord", "--device=SOURCE", "--raw", "/dev/null"}, false, "parecord", "pacat"},
      {"ffmpeg",
       {"ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "pulse", "-i", "SOURCE", "-f", "null", "-"},
       false,
       "ffmpeg",
       "ffmpeg"},
      {"gst_pulsesrc",
       {"gst-launch-1.0", "-q", "pulsesrc", "device=SOURCE", "!", "fakesink"},
       false,
       "gst-launch-1.0",
       "gst-launch-1.0"},
      {"gst_pipewiresrc",
       {"gst-launch-1.0", "-q", "pipewiresrc", "target-object=SOURCE", "!", "audioconvert", "!", "fakesink"},
       true,
       "gst-launch-1.0",
       "gst-launch-1.0"},
      {"sox", {"sox", "-q", "-t", "pulseaudio", "SOURCE", "-t", "raw", "/dev/null"}, false, "SoX", "sox"},
      {"rec", {"rec", "-q", "-t", "raw", "/dev/null"}, false, "SoX", "sox"},
      {"pw_record", {"pw-record", "--target", "SOURCE", "/dev/null"}, true, "pw-record", "pw-cat"},
  };
  return all;
}

// One source per recorder, such as hg_names_0 for the first row, keeps the users and listener
// calls of one program apart from those of the next.
std::string sourceFor(size_t recorder) { return "hg_names_" + std::to_string(recorder); }

class RecorderNamesTest : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    test::SharedServer& shared = test::sharedServer(GetParam(), [](AudioDaemon& daemon) {
      for (size_t i = 0; i < recorders().size(); ++i)
        daemon.addStartupModule(daemon.microphone(sourceFor(i), sourceFor(i)));
      daemon.addStartupModule(daemon.microphone("hg_names_master", "Studio Mic"));
    });
    if (!shared.daemon) GTEST_SKIP() << shared.skipReason;
    daemon_ = shared.daemon.get();
    daemon_->useInThisProcess();
    audio_ = std::make_unique<PulseAudioHardware>();
  }
  // The service goes first, while recorder_ still exists: left to the destructor, recorder_ would
  // be destroyed before audio_, which holds listeners pointing at it.
  void TearDown() override { audio_.reset(); }

  // Re-reads the list up to 500 times, 20 ms apart, so for about ten seconds, because a source
  // loaded a moment ago may not be listed yet. Running out records a failure but does not stop the
  // caller.
  AudioObjectID deviceNamed(const std::string& sourceName) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      AudioPropertyValue list;
      EXPECT_EQ(audio_->getPropertyData(kAudioObjectSystemObject, kDevices, list), kAudioNoError);
      for (AudioObjectID device : std::get<std::vector<AudioObjectID>>(list)) {
        AudioPropertyValue uid;
        // The status is checked before the value is unpacked, so a device whose read fails is
        // passed over.
        if (audio_->getPropertyData(device, kUid, uid) == kAudioNoError && std::get<std::string>(uid) == sourceName)
          return device;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no device " << sourceName;
    return kAudioObjectUnknown;
  }

  std::vector<DeviceUser> users(AudioObjectID device) {
    AudioPropertyValue value;
    EXPECT_EQ(audio_->getPropertyData(device, kUsers, value), kAudioNoError);
    return std::get<std::vector<DeviceUser>>(value);
  }

  std::unique_ptr<SpawnedProcess> start(std::vector<std::string> argv, const std::string& source,
                                        const std::string& log) {
    // Takes argv by value, so the table keeps its placeholders: "device=SOURCE" becomes
    // "device=hg_names_3" in the copy only. The search restarts from the beginning after each
    // replacement, so a source name containing SOURCE would never let it end.
    for (std::string& arg : argv)
      for (size_t at = arg.find("SOURCE"); at != std::string::npos; at = arg.find("SOURCE")) arg.replace(at, 6, source);
    std::vector<std::string> environment = daemon_->clientEnvironment();
    // Those that record from the default source (arecord -D pulse, rec) are sent to this one.
    environment.push_back("PULSE_SOURCE=" + source);
    // SoX takes its driver and device from these two variables when its command line names none,
    // as with rec.
    environment.push_back("AUDIODRIVER=pulseaudio");
    environment.push_back("AUDIODEV=" + source);
    return SpawnedProcess::start(argv, environment, daemon_->directory() + "/" + log + ".log");
  }

  // Borrowed from the shared server, and null when SetUp skipped the test.
  AudioDaemon* daemon_ = nullptr;
  std::unique_ptr<PulseAudioHardware> audio_;
  ListenerRecorder recorder_;
};

TEST_P(RecorderNamesTest, EachRecorderIsNamedByItsProgramWithItsPid) {
  for (size_t i = 0; i < recorders().size(); ++i) {
    const Recorder& recorder = recorders()[i];
    if (recorder.pipewireOnly && GetParam() != Server::PipeWire) continue;
    SCOPED_TRACE(recorder.what);
    if (!SpawnedProcess::installed(recorder.argv.front())) {
      ADD_FAILURE() << recorder.argv.front() << " is not installed (scripts/install-deps.sh test installs it)";
      continue;
    }
    const AudioObjectID device = deviceNamed(sourceFor(i));
    // Registered before the program starts, so the change to running cannot be missed.
    ASSERT_EQ(audio_->addPropertyListener(device, kRunning, &ListenerRecorder::proc, &recorder_), kAudioNoError);
    auto process = start(recorder.argv, sourceFor(i), recorder.what);
    ASSERT_TRUE(process);
    ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 1))
        << recorder.what << " " << process->howItEnded();
    // `through` is left out, as these programs record straight from the microphone.
    const std::vector<DeviceUser> expected{{recorder.name, static_cast<uint32_t>(process->pid()), recorder.binary}};
    EXPECT_EQ(users(device), expected);
    process->stop(SIGTERM);
    // Calls are counted per device: the first was the start, the second is the stop. Only after it
    // is the user list expected to be empty.
    ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyDeviceIsRunningSomewhere, 2));
    EXPECT_TRUE(users(device).empty());
  }
}

TEST_P(RecorderNamesTest, ARecorderOnARemappedMicrophoneUsesTheMicrophoneThroughIt) {
  const AudioObjectID master = deviceNamed("hg_names_master");
  const SpawnedProcess::Result loaded =
      daemon_->runPactl({"load-module", "module-remap-source", "master=hg_names_master", "source_name=hg_names_remap"});
  ASSERT_TRUE(loaded.ok()) << loaded.output;
  const AudioObjectID remap = deviceNamed("hg_names_remap");
  // Read because `through` carries the remapped source's description, not its name.
  AudioPropertyValue description;
  ASSERT_EQ(audio_->getPropertyData(remap, {kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0}, description),
            kAudioNoError);
  // The listener is on the master although the program opens the remap: the microphone itself must
  // report that it is in use.
  ASSERT_EQ(audio_->addPropertyListener(master, kRunning, &ListenerRecorder::proc, &recorder_), kAudioNoError);
  auto process = start({"parecord", "--device=SOURCE", "--raw", "/dev/null"}, "hg_names_remap", "remap");
  ASSERT_TRUE(recorder_.waitFor(master, kAudioDevicePropertyDeviceIsRunningSomewhere, 1));
  DeviceUser through{"parecord", static_cast<uint32_t>(process->pid()), "pacat"};
  EXPECT_EQ(users(remap), std::vector<DeviceUser>{through});
  // The same user is expected on both devices, differing only in `through`: empty on the remap,
  // the remap's description on the master. Comparing whole lists also shows that the remap
  // module's own stream is not counted as a user.
  through.through = std::get<std::string>(description);
  EXPECT_EQ(users(master), std::vector<DeviceUser>{through});
  AudioPropertyValue running;
  ASSERT_EQ(audio_->getPropertyData(master, kRunning, running), kAudioNoError);
  EXPECT_EQ(std::get<uint32_t>(running), 1u);
  process->stop(SIGTERM);
  ASSERT_TRUE(recorder_.waitFor(master, kAudioDevicePropertyDeviceIsRunningSomewhere, 2));
  EXPECT_TRUE(users(master).empty());
  // load-module printed the new module's index; cutting at the line end turns "23\n" into "23".
  // The server is shared, so the remap is removed from it here.
  daemon_->runPactl({"unload-module", loaded.output.substr(0, loaded.output.find_first_of("\r\n"))});
}

INSTANTIATE_TEST_SUITE_P(Servers, RecorderNamesTest, ::testing::Values(Server::PulseAudio, Server::PipeWire),
                         test::serverTestName);

}  // namespace
}  // namespace hushgate
