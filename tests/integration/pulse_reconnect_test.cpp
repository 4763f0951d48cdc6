// The audio service while its server dies and comes back: a crash of PulseAudio
// (or of pipewire-pulse), a restart, a start with no server at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/linux/pulse/pulse_audio_hardware.h"
#include "tests/integration/support/audio_servers.h"
#include "tests/integration/support/listener_recorder.h"
#include "tests/integration/support/property_addresses.h"

namespace hushgate {
namespace {

using test::AudioDaemon;
using test::kDevices;
using test::kMute;
using test::ListenerRecorder;
using test::Server;
using Clock = std::chrono::steady_clock;

constexpr int kCycles = 20;

// When the server's socket was last created, as a client on this machine could see it.
class SocketClock {
 public:
  explicit SocketClock(const std::string& socketPath) : name_(socketPath.substr(socketPath.rfind('/') + 1)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, socketPath.substr(0, socketPath.rfind('/')).c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this] { run(); });
  }
  ~SocketClock() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  Clock::time_point appeared() const { return Clock::time_point(Clock::duration(appeared_.load())); }

 private:
  void run() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 5) <= 0) continue;
      const auto now = Clock::now();
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len > 0 && name_ == event->name) appeared_ = now.time_since_epoch().count();
      }
    }
  }

  std::string name_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<Clock::rep> appeared_{0};
  std::thread thread_;
};

class ReconnectTest : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    daemon_ = test::makeDaemon(GetParam());
    daemon_->addStartupModule(daemon_->microphone("hg_mic_a", "Mic A"));
    daemon_->addStartupModule(daemon_->microphone("hg_mic_b", "Mic B"));
    daemon_->useInThisProcess();
  }

  void TearDown() override { audio_.reset(); }

  // A server that cannot start here skips the test, saying why.
  bool startServer() {
    std::string why;
    if (daemon_->start(why)) return true;
    skipReason_ = daemon_->name() + " cannot run here: " + why;
    return false;
  }

  std::vector<std::string> deviceNames() {
    AudioPropertyValue value;
    if (audio_->getPropertyData(kAudioObjectSystemObject, kDevices, value) != kAudioNoError) return {"<error>"};
    std::vector<std::string> names;
    for (AudioObjectID device : std::get<std::vector<AudioObjectID>>(value)) {
      AudioPropertyValue uid;
      audio_->getPropertyData(device, {kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeInput, 0}, uid);
      if (auto* text = std::get_if<std::string>(&uid)) names.push_back(*text);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  AudioObjectID deviceNamed(const std::string& name) {
    AudioPropertyValue value;
    audio_->getPropertyData(kAudioObjectSystemObject, kDevices, value);
    for (AudioObjectID device : std::get<std::vector<AudioObjectID>>(value)) {
      AudioPropertyValue uid;
      audio_->getPropertyData(device, {kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeInput, 0}, uid);
      if (std::get_if<std::string>(&uid) != nullptr && std::get<std::string>(uid) == name) return device;
    }
    return kAudioObjectUnknown;
  }

  // Waits, re-reading, until the service lists exactly the two microphones.
  bool waitForMicrophones(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const std::vector<std::string> expected{"hg_mic_a", "hg_mic_b"};
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (deviceNames() == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  int deviceListCalls() const { return recorder_.count(kAudioObjectSystemObject, kAudioHardwarePropertyDevices); }

  std::unique_ptr<AudioDaemon> daemon_;
  std::unique_ptr<PulseAudioHardware> audio_;
  ListenerRecorder recorder_;
  std::string skipReason_;
};

TEST_P(ReconnectTest, ACrashEmptiesTheListAndARestartBringsItBackEveryTime) {
  if (!startServer()) GTEST_SKIP() << skipReason_;
  audio_ = std::make_unique<PulseAudioHardware>();
  ASSERT_TRUE(waitForMicrophones());
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kDevices, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  SocketClock socket(daemon_->serverAddress().substr(5));
  double longest = 0, total = 0;
  std::vector<double> reported;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    int calls = deviceListCalls();
    daemon_->kill(SIGKILL);
    ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, calls + 1));
    EXPECT_TRUE(deviceNames().empty());
    calls = deviceListCalls();
    std::string why;
    ASSERT_TRUE(daemon_->start(why)) << why;
    const auto answering = Clock::now();
    ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, calls + 1));
    ASSERT_TRUE(waitForMicrophones());
    const double seconds = std::chrono::duration<double>(Clock::now() - answering).count();
    longest = std::max(longest, seconds);
    total += seconds;
    // The first device-list call after the new socket appeared that lists devices.
    for (const auto& call : recorder_.calls()) {
      if (call.object != kAudioObjectSystemObject || call.at < socket.appeared()) continue;
      reported.push_back(std::chrono::duration<double, std::milli>(call.at - socket.appeared()).count());
      break;
    }
  }
  std::printf("[ FIGURE   ] %s: list back %.3f s on average, %.3f s at most, after the server answered\n",
              daemon_->name().c_str(), total / kCycles, longest);
  if (!reported.empty()) {
    std::sort(reported.begin(), reported.end());
    std::printf(
        "[ FIGURE   ] %s: first device-list call %.1f ms (median), %.1f ms at most, after the socket appeared\n",
        daemon_->name().c_str(), reported[reported.size() / 2], reported.back());
  }
  // Every failed context was dropped: the server sees this process once, and on
  // PipeWire once more for the native guard, which outlives pipewire-pulse.
  EXPECT_EQ(daemon_->clientsOfProcess(::getpid()), GetParam() == Server::PipeWire ? 2 : 1);
}

TEST_P(ReconnectTest, ADevicesListenersGoWithTheServer) {
  if (!startServer()) GTEST_SKIP() << skipReason_;
  audio_ = std::make_unique<PulseAudioHardware>();
  ASSERT_TRUE(waitForMicrophones());
  ListenerRecorder before;
  ASSERT_EQ(audio_->addPropertyListener(deviceNamed("hg_mic_a"), kMute, &ListenerRecorder::proc, &before),
            kAudioNoError);
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kDevices, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  daemon_->kill(SIGKILL);
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 1));
  std::string why;
  ASSERT_TRUE(daemon_->start(why)) << why;
  ASSERT_TRUE(waitForMicrophones());
  // Registered anew, as discovery does after the list came back: only this one is called,
  // even where the server gives the microphone its old index and so its old id.
  const AudioObjectID device = deviceNamed("hg_mic_a");
  ASSERT_EQ(audio_->addPropertyListener(device, kMute, &ListenerRecorder::proc, &recorder_), kAudioNoError);
  ASSERT_TRUE(daemon_->runPactl({"set-source-mute", "hg_mic_a", "toggle"}).ok());
  ASSERT_TRUE(recorder_.waitFor(device, kAudioDevicePropertyMute, 1));
  EXPECT_EQ(before.count(device, kAudioDevicePropertyMute), 0);
  EXPECT_EQ(recorder_.count(device, kAudioDevicePropertyMute), 1);
}

TEST_P(ReconnectTest, ANewServersMicrophonesAreMutedUnderTheRuleAsTheyAreListed) {
  if (!startServer()) GTEST_SKIP() << skipReason_;
  audio_ = std::make_unique<PulseAudioHardware>();
  ASSERT_TRUE(waitForMicrophones());
  audio_->setNewDeviceRule({true, {"hg_mic_b"}});
  daemon_->kill(SIGKILL);
  std::string why;
  ASSERT_TRUE(daemon_->start(why)) << why;
  // The program reads nothing: the service mutes them before any listener is called.
  const auto muted = [&](const char* name) {
    return daemon_->runPactl({"get-source-mute", name}).output.find("yes") != std::string::npos;
  };
  bool aMuted = false;
  for (int i = 0; i < 2000 && !aMuted; ++i) {
    aMuted = muted("hg_mic_a");
    if (!aMuted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(aMuted);
  ASSERT_TRUE(waitForMicrophones());
  EXPECT_FALSE(muted("hg_mic_b"));
}

TEST_P(ReconnectTest, AReaderThatMissedTheLossSeesTheListEmptyOnceAndIsCalledAgain) {
  if (!startServer()) GTEST_SKIP() << skipReason_;
  audio_ = std::make_unique<PulseAudioHardware>();
  ASSERT_TRUE(waitForMicrophones());
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kDevices, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  const AudioObjectID before = deviceNamed("hg_mic_a");
  // The reader is busy while the server dies and comes back: it reads the list
  // only once the new server's devices are loaded.
  daemon_->kill(SIGKILL);
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 1));
  std::string why;
  ASSERT_TRUE(daemon_->start(why)) << why;
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 2));
  // Until then an old id names nothing, though the new server may have reused
  // its index for another source.
  AudioPropertyValue mute;
  EXPECT_EQ(audio_->getPropertyData(before, kMute, mute), kAudioHardwareBadObjectError);
  EXPECT_EQ(audio_->setPropertyData(before, kMute, AudioPropertyValue{uint32_t{1}}), kAudioHardwareBadObjectError);
  // Its first read still sees the devices gone, so it cannot take the new
  // server's devices, whose listeners went with the old server, for the old ones.
  EXPECT_TRUE(deviceNames().empty());
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 3));
  EXPECT_TRUE(waitForMicrophones());
}

TEST_P(ReconnectTest, AWriteInFlightWhenTheServerDiesAnswersAnError) {
  if (!startServer()) GTEST_SKIP() << skipReason_;
  audio_ = std::make_unique<PulseAudioHardware>();
  ASSERT_TRUE(waitForMicrophones());
  const AudioObjectID device = deviceNamed("hg_mic_a");
  ASSERT_EQ(audio_->setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}}), kAudioNoError);
  // The server stops answering with the write on its way, then dies.
  ASSERT_EQ(::kill(daemon_->pid(), SIGSTOP), 0);
  OSStatus written = kAudioNoError;
  std::thread write([&] { written = audio_->setPropertyData(device, kMute, AudioPropertyValue{uint32_t{0}}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  daemon_->kill(SIGKILL);
  write.join();
  EXPECT_NE(written, kAudioNoError);
  // Every later call on the old id fails too, even once a new server is back.
  std::string why;
  ASSERT_TRUE(daemon_->start(why)) << why;
  ASSERT_TRUE(waitForMicrophones());
  AudioPropertyValue value;
  EXPECT_EQ(audio_->getPropertyData(device, kMute, value), kAudioHardwareBadObjectError);
  EXPECT_EQ(audio_->setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}}), kAudioHardwareBadObjectError);
  EXPECT_NE(deviceNamed("hg_mic_a"), device);
}

TEST_P(ReconnectTest, StartingWithoutAServerListsNothingUntilOneAppears) {
  audio_ = std::make_unique<PulseAudioHardware>();
  EXPECT_TRUE(deviceNames().empty());
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kDevices, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  AudioPropertyValue value;
  EXPECT_EQ(audio_->getPropertyData(1000, kMute, value), kAudioHardwareBadObjectError);
  if (!startServer()) GTEST_SKIP() << skipReason_;
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, 1));
  EXPECT_TRUE(waitForMicrophones());
  for (const auto& call : recorder_.calls()) EXPECT_NE(call.thread, std::this_thread::get_id());
}

// Written from the pulse thread: kept under a lock. The info and warning lines
// only: debug ones tell of races (a node gone before the guard bound it) that
// come or not with the timing of a restart.
class DiagnosticLog {
 public:
  DiagnosticLog() {
    take();
    setDiagnosticWriter([](DiagnosticArea area, DiagnosticLevel level, const std::string& message) {
      std::lock_guard lock(mutex());
      if (area == DiagnosticArea::audio && level != DiagnosticLevel::debug) lines().push_back({level, message});
    });
  }
  ~DiagnosticLog() { setDiagnosticWriter(nullptr); }
  std::vector<std::pair<DiagnosticLevel, std::string>> take() {
    std::lock_guard lock(mutex());
    return std::exchange(lines(), {});
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<DiagnosticLevel, std::string>>& lines() {
    static std::vector<std::pair<DiagnosticLevel, std::string>> l;
    return l;
  }
};

// What a user's report of "my microphone came unlocked" finds in the journal
// about the server: that it was lost, why, and that the service came back. On
// PipeWire each connection also says that the native guard follows the nodes;
// that line comes once the server has named itself, in no fixed place among the
// others, so it is counted apart.
TEST_P(ReconnectTest, ALossAndTheReconnectionAreDiagnosedWithTheReason) {
  if (!startServer()) GTEST_SKIP() << skipReason_;
  using Lines = std::vector<std::pair<DiagnosticLevel, std::string>>;
  const std::pair<DiagnosticLevel, std::string> native{DiagnosticLevel::info,
                                                       "following PipeWire's capture nodes natively as well"};
  const long nativeDue = GetParam() == Server::PipeWire ? 1 : 0;
  DiagnosticLog log;
  Lines lines;
  long nativeLines = 0;
  // Takes what was written, the native guard's lines apart, until `nativeWanted` of those are in.
  const auto takeAll = [&](long nativeWanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      for (auto& line : log.take()) {
        if (line == native)
          ++nativeLines;
        else
          lines.push_back(std::move(line));
      }
      if (nativeLines >= nativeWanted) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::exchange(lines, {});
  };
  audio_ = std::make_unique<PulseAudioHardware>();
  ASSERT_TRUE(waitForMicrophones());
  ASSERT_EQ(audio_->addPropertyListener(kAudioObjectSystemObject, kDevices, &ListenerRecorder::proc, &recorder_),
            kAudioNoError);
  const std::string connected = "connected to the sound server at " + daemon_->serverAddress();
  EXPECT_EQ(takeAll(nativeDue), (Lines{{DiagnosticLevel::info, connected}}));
  EXPECT_EQ(nativeLines, nativeDue);

  int calls = deviceListCalls();
  daemon_->kill(SIGKILL);
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, calls + 1));
  calls = deviceListCalls();
  std::string why;
  ASSERT_TRUE(daemon_->start(why)) << why;
  ASSERT_TRUE(recorder_.waitFor(kAudioObjectSystemObject, kAudioHardwarePropertyDevices, calls + 1));
  ASSERT_TRUE(waitForMicrophones());
  // Between the two, any failed attempts to reach the server while it was down say nothing.
  EXPECT_EQ(takeAll(2 * nativeDue), (Lines{{DiagnosticLevel::warning, "lost the sound server: Connection terminated"},
                                           {DiagnosticLevel::info, connected}}));
  EXPECT_EQ(nativeLines, 2 * nativeDue);
}

INSTANTIATE_TEST_SUITE_P(Servers, ReconnectTest, ::testing::Values(Server::PulseAudio, Server::PipeWire),
                         test::serverTestName);

}  // namespace
}  // namespace hushgate
