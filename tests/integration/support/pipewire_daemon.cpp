/*
 * Runs a private PipeWire session of four child processes: a D-Bus daemon, pipewire,
 * pipewire-pulse and WirePlumber. `start` brings them up in that order, each only once the one
 * before is ready, then loads the startup modules and checks that all four are still alive. `kill`
 * ends pipewire-pulse alone, so the next `start` replaces that process, keeps the others that
 * still run and loads the modules again. `stopAll` ends the whole session.
 */
#include "tests/integration/support/pipewire_daemon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace hushgate::test {

PipewireDaemon::PipewireDaemon(std::vector<Module> modules) : AudioDaemon(std::move(modules)) {
  // The bus listens on the path that `busAddress` returns, so the two must change together. The
  // allow rules are needed because a bus refuses to let clients own names unless its policy
  // permits it.
  std::ofstream(directory_ + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << runtimeDir_ << "/bus</listen><auth>EXTERNAL</auth>\n"
      << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  writeWireplumberConfiguration();
}

// Must happen here, before the base destructor removes the directory the processes are using.
PipewireDaemon::~PipewireDaemon() { stopAll(); }

std::string PipewireDaemon::busAddress() const { return "unix:path=" + runtimeDir_ + "/bus"; }

AudioDaemon::Module PipewireDaemon::microphone(const std::string& sourceName, const std::string& description) const {
  // The virtual source class makes this null sink appear as a source under its bare name, which is
  // how `sourceNameOf` recognises it.
  Module module{"module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=" + sourceName,
                "channel_map=front-left,front-right"};
  // The quotes keep a description with spaces together as one value.
  if (!description.empty()) module.push_back("device.description='" + description + "'");
  return module;
}

void PipewireDaemon::writeWireplumberConfiguration() const {
  // WirePlumber reads these beside its own files, all in the order of their names:
  // after the files that define the monitors, before the one that enables them.
  const std::string config = homeDir_ + "/.config/wireplumber";
  std::filesystem::create_directories(config + "/main.lua.d");
  std::filesystem::create_directories(config + "/bluetooth.lua.d");
  // With the hardware monitors off, the machine's own devices stay out of the session and cannot
  // disturb what the tests list.
  std::ofstream(config + "/main.lua.d/80-test-session.lua")
      << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
  std::ofstream(config + "/bluetooth.lua.d/80-test-session.lua") << "bluez_monitor.enabled = false\n";
}

bool PipewireDaemon::startProcess(std::unique_ptr<SpawnedProcess>& process, const std::vector<std::string>& argv,
                                  const std::function<bool()>& ready, std::string& why) {
  const std::string& program = argv.front();
  // This lets `start` run again after `kill`: processes still up are kept, and only missing or
  // ended ones are launched.
  if (process && process->running()) return true;
  // A missing program only fills `why`, so the caller can skip; from here on a failure is also
  // recorded on the running test.
  if (!SpawnedProcess::installed(program)) return cannotRun(why, program + " is not installed");
  process = SpawnedProcess::start(argv, environment(busAddress()), logPath(program));
  if (!process) return failedToStart(why, program + " could not be started", program);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before `ready`, so a socket file left by a process that has ended is not taken for
    // success.
    if (!process->running()) return failedToStart(why, program + " " + process->howItEnded() + " at start", program);
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return failedToStart(why, program + " did not come up within 10 s", program);
}

bool PipewireDaemon::start(std::string& why) {
  // The session is set up and checked through pipewire-pulse's clients.
  if (!SpawnedProcess::installed("pactl")) return cannotRun(why, "pactl is not installed");
  // The inner lambda copies the path, because it is called after the parameter is gone.
  const auto exists = [](std::string path) { return [path] { return std::filesystem::exists(path); }; };
  // WirePlumber is up once both its connections are clients of the server; when a
  // part of its configuration cannot load, it ends before the second one.
  const auto wireplumberConnected = [this] {
    // This asks through pactl, so it can succeed only once pipewire-pulse answers; WirePlumber is
    // therefore started last.
    return runPactl({"list", "clients"}).output.find("application.name = \"WirePlumber [export]\"") !=
           std::string::npos;
  };
  // The || chain stops at the first failure, so `why` keeps that reason and nothing that depends
  // on the failed process is started.
  if (!startProcess(bus_, {"dbus-daemon", "--nofork", "--config-file=" + directory_ + "/bus.conf"},
                    exists(runtimeDir_ + "/bus"), why) ||
      !startProcess(pipewire_, {"pipewire"}, exists(runtimeDir_ + "/pipewire-0"), why) ||
      !startProcess(pulse_, {"pipewire-pulse"}, exists(pulseDir_ + "/native"), why))
    return false;
  // After a `kill` the old socket file may still exist, so the check above can pass too early;
  // only an answer to pactl counts.
  if (!waitUntilAnswering(std::chrono::seconds(10), *pulse_)) {
    const std::string ended = pulse_->running() ? "did not answer within 10 s" : pulse_->howItEnded() + " at start";
    return failedToStart(why, "pipewire-pulse " + ended, "pipewire-pulse");
  }
  if (!startProcess(wireplumber_, {"wireplumber"}, wireplumberConnected, why)) return false;
  for (const Module& module : modules_) {
    std::vector<std::string> args{"load-module"};
    args.insert(args.end(), module.begin(), module.end());
    if (const SpawnedProcess::Result loaded = runPactl(args); !loaded.ok()) {
      why = "pipewire-pulse could not load " + module.front() + ": " + loaded.output;
      ADD_FAILURE() << why;
      // A failed start leaves the processes it launched running; the destructor ends them.
      return false;
    }
  }
  if (!waitForStartupSources(why)) return false;
  // A process that ended since it came up would leave streams unlinked or sources
  // unlisted for the whole test.
  const std::pair<std::unique_ptr<SpawnedProcess>*, const char*> processes[] = {
      {&bus_, "dbus-daemon"}, {&pipewire_, "pipewire"}, {&pulse_, "pipewire-pulse"}, {&wireplumber_, "wireplumber"}};
  for (const auto& [process, program] : processes)
    if (!(*process)->running())
      return failedToStart(why, std::string(program) + " " + (*process)->howItEnded() + " at start", program);
  return true;
}

void PipewireDaemon::kill(int signal) {
  if (pulse_) pulse_->stop(signal);
  // Dropping the process makes the next `start` launch a new one.
  pulse_.reset();
}

void PipewireDaemon::stopAll() {
  kill(SIGTERM);
  // Ended in the reverse of the start order, so each process stops before those it depends on;
  // ones that were never started are null and skipped.
  for (std::unique_ptr<SpawnedProcess>* process : {&wireplumber_, &pipewire_, &bus_}) {
    if (*process) (*process)->stop(SIGTERM);
    process->reset();
  }
}

}  // namespace hushgate::test
