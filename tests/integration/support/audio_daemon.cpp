#include "tests/integration/support/audio_daemon.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace hushgate::test {

AudioDaemon::AudioDaemon(std::vector<Module> modules) : modules_(std::move(modules)) {
  char pattern[] = "/tmp/hushgate-audio-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  directory_ = made != nullptr ? made : "/tmp/hushgate-audio-failed";
  runtimeDir_ = directory_ + "/runtime";
  pulseDir_ = runtimeDir_ + "/pulse";
  homeDir_ = directory_ + "/home";
  for (const std::string& dir : {runtimeDir_, pulseDir_, homeDir_, homeDir_ + "/.config/pulse"}) {
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
  }
  std::ofstream(directory_ + "/client.conf") << "autospawn = no\n";
}

AudioDaemon::~AudioDaemon() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

bool AudioDaemon::restart(std::string& why) {
  kill(SIGTERM);
  return start(why);
}

std::string AudioDaemon::serverAddress() const { return "unix:" + pulseDir_ + "/native"; }

std::vector<std::string> AudioDaemon::environment(const std::string& busAddress) const {
  const char* path = ::getenv("PATH");
  return {
      "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
      "HOME=" + homeDir_,
      "XDG_RUNTIME_DIR=" + runtimeDir_,
      "XDG_CONFIG_HOME=" + homeDir_ + "/.config",
      "XDG_STATE_HOME=" + homeDir_ + "/.local/state",
      "PULSE_RUNTIME_PATH=" + pulseDir_,
      "LC_ALL=C",
      // Never a stray bus: without an address, D-Bus clients would try to autolaunch one.
      "DBUS_SESSION_BUS_ADDRESS=" + (busAddress.empty() ? "unix:path=" + directory_ + "/no-bus" : busAddress),
  };
}

std::vector<std::string> AudioDaemon::clientEnvironment() const {
  std::vector<std::string> env = environment();
  env.push_back("PULSE_SERVER=" + serverAddress());
  env.push_back("PULSE_CLIENTCONFIG=" + directory_ + "/client.conf");
  return env;
}

SpawnedProcess::Result AudioDaemon::runPactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnedProcess::run(argv, clientEnvironment());
}

std::unique_ptr<SpawnedProcess> AudioDaemon::startClient(const std::vector<std::string>& argv) const {
  return SpawnedProcess::start(argv, clientEnvironment());
}

void AudioDaemon::useInThisProcess() const {
  ::setenv("PULSE_SERVER", serverAddress().c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (directory_ + "/client.conf").c_str(), 1);
  ::setenv("PULSE_COOKIE", (homeDir_ + "/.config/pulse/cookie").c_str(), 1);
  // Native PipeWire clients of this process find this session's daemon, where
  // there is one, and never the machine's own.
  ::setenv("PIPEWIRE_REMOTE", (runtimeDir_ + "/pipewire-0").c_str(), 1);
}

bool AudioDaemon::waitUntilAnswering(std::chrono::milliseconds timeout, SpawnedProcess& server) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && server.running()) {
    if (std::filesystem::exists(pulseDir_ + "/native") && runPactl({"info"}).ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool AudioDaemon::cannotRun(std::string& why, std::string reason) {
  why = std::move(reason);
  return false;
}

bool AudioDaemon::failedToStart(std::string& why, const std::string& what, const std::string& process) const {
  why = what + "; its log, " + logPath(process) + ":\n" + logOf(process);
  ADD_FAILURE() << name() << " did not start: " << why;
  return false;
}

std::string AudioDaemon::logOf(const std::string& process) const {
  constexpr std::streamoff kShown = 8000;
  std::ifstream log(logPath(process), std::ios::binary);
  if (!log) return "(no log)";
  log.seekg(0, std::ios::end);
  const std::streamoff size = log.tellg();
  log.seekg(size > kShown ? size - kShown : 0);
  std::ostringstream text;
  text << log.rdbuf();
  return size == 0 ? "(empty)" : text.str();
}

bool AudioDaemon::waitForSource(const std::string& sourceName, bool present, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    const SpawnedProcess::Result listing = runPactl({"list", "sources", "short"});
    bool found = false;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string index, name;
      fields >> index >> name;
      if (name == sourceName) found = true;
    }
    if (listing.ok() && found == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool AudioDaemon::waitForStartupSources(std::string& why) const {
  for (const Module& module : modules_) {
    const std::string source = sourceNameOf(module);
    if (source.empty() || waitForSource(source, true)) continue;
    why = name() + " did not list the source " + source;
    ADD_FAILURE() << why;
    return false;
  }
  return true;
}

std::string AudioDaemon::sourceNameOf(const Module& module) {
  for (const std::string& argument : module) {
    for (const std::string key : {"source_name=", "sink_name="}) {
      if (argument.rfind(key, 0) != 0) continue;
      // A sink's name is its monitor's name too, but only a virtual source lists it bare.
      if (key == "sink_name=" && module.front() == "module-null-sink") {
        bool virtualSource = false;
        for (const std::string& a : module) virtualSource |= a.find("Audio/Source") != std::string::npos;
        if (!virtualSource) return argument.substr(key.size()) + ".monitor";
      }
      return argument.substr(key.size());
    }
  }
  return {};
}

std::string AudioDaemon::logPath(const std::string& process) const { return directory_ + "/" + process + ".log"; }

int AudioDaemon::clientsOfProcess(pid_t pid) const {
  const SpawnedProcess::Result listing = runPactl({"list", "clients"});
  const std::string wanted = "application.process.id = \"" + std::to_string(pid) + "\"";
  int count = 0;
  for (size_t at = listing.output.find(wanted); at != std::string::npos;
       at = listing.output.find(wanted, at + wanted.size()))
    ++count;
  return count;
}

}  // namespace hushgate::test
