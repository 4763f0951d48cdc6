// The test servers' own start: a server that ends at start fails the running test
// at once, with the server's log; only one that is not installed is left for the
// test to skip.
#include "tests/integration/support/audio_daemon.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/integration/support/pipewire_daemon.h"
#include "tests/integration/support/pulse_daemon.h"

namespace hushgate::test {
namespace {

struct Start {
  bool started = false;
  std::string why;
  ::testing::TestPartResultArray failures;
};

// Starts the server with the failures it records caught, so the test can look at them.
void startCaught(AudioDaemon& daemon, Start& result) {
  ::testing::ScopedFakeTestPartResultReporter reporter(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &result.failures);
  result.started = daemon.start(result.why);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct BrokenServer {
  const char* name;
  const char* program;  // the one that ends
  const char* inLog;    // what it says about why
  std::function<void(const AudioDaemon&)> breakIt;
};

TEST(AudioDaemonStart, AServerThatEndsAtStartFailsTheTestAtOnceWithItsLog) {
  const BrokenServer cases[] = {
      {"WirePlumber whose configuration loads a module it does not have", "wireplumber", "hushgate-missing",
       [](const AudioDaemon& daemon) {
         std::ofstream(daemon.directory() + "/home/.config/wireplumber/main.lua.d/85-broken.lua")
             << "load_module(\"hushgate-missing\")\n";
       }},
      {"the session bus with a configuration it cannot read", "dbus-daemon", "bus.conf",
       [](const AudioDaemon& daemon) { std::ofstream(daemon.directory() + "/bus.conf") << "<busconfig"; }},
  };
  for (const BrokenServer& broken : cases) {
    SCOPED_TRACE(broken.name);
    if (!SpawnedProcess::installed(broken.program)) {
      ADD_FAILURE() << broken.program << " is not installed (scripts/install-deps.sh test installs it)";
      continue;
    }
    PipewireDaemon daemon;
    broken.breakIt(daemon);
    Start start;
    startCaught(daemon, start);
    EXPECT_FALSE(start.started);
    ASSERT_EQ(start.failures.size(), 1);
    const std::string message = start.failures.GetTestPartResult(0).message();
    // Seen ending, not waited for: the message says how it ended, then shows its log.
    EXPECT_TRUE(contains(message, std::string(broken.program) + " exited with status")) << message;
    EXPECT_TRUE(contains(message, "at start")) << message;
    EXPECT_TRUE(contains(message, broken.inLog)) << message;
    EXPECT_TRUE(contains(start.why, broken.inLog)) << start.why;
  }
}

TEST(AudioDaemonStart, AServerThatIsNotInstalledIsLeftToSkipWithTheReason) {
  const std::string path = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("hushgate-no-path-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  PulseDaemon pulse;
  PipewireDaemon pipewire;
  Start pulseStart;
  Start pipewireStart;
  startCaught(pulse, pulseStart);
  startCaught(pipewire, pipewireStart);
  ::setenv("PATH", path.c_str(), 1);
  std::filesystem::remove(empty);

  EXPECT_FALSE(pulseStart.started);
  EXPECT_EQ(pulseStart.why, "pulseaudio is not installed");
  EXPECT_EQ(pulseStart.failures.size(), 0);
  EXPECT_FALSE(pipewireStart.started);
  EXPECT_EQ(pipewireStart.why, "pactl is not installed");
  EXPECT_EQ(pipewireStart.failures.size(), 0);
}

}  // namespace
}  // namespace hushgate::test
