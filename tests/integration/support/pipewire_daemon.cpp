#include "tests/integration/support/pipewire_daemon.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace hushgate::test {

PipewireDaemon::PipewireDaemon(std::vector<Module> modules) : AudioDaemon(std::move(modules)) {
  std::ofstream(directory_ + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << runtimeDir_ << "/bus</listen><auth>EXTERNAL</auth>\n"
      << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

PipewireDaemon::~PipewireDaemon() { stopAll(); }

std::string PipewireDaemon::busAddress() const { return "unix:path=" + runtimeDir_ + "/bus"; }

AudioDaemon::Module PipewireDaemon::microphone(const std::string& sourceName, const std::string& description) const {
  Module module{"module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=" + sourceName,
                "channel_map=front-left,front-right"};
  if (!description.empty()) module.push_back("device.description='" + description + "'");
  return module;
}

bool PipewireDaemon::startProcess(std::unique_ptr<SpawnedProcess>& process, const std::vector<std::string>& argv,
                                  const std::string& waitForPath, std::string& why) {
  if (process && process->running()) return true;
  process = SpawnedProcess::start(argv, environment(busAddress()), logPath(argv.front()));
  if (!process) {
    why = argv.front() + " could not be started (is it installed?)";
    return false;
  }
  if (waitForPath.empty()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(waitForPath)) return true;
    if (!process->running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why = argv.front() + " did not come up; see " + logPath(argv.front());
  return false;
}

bool PipewireDaemon::start(std::string& why) {
  if (!startProcess(bus_, {"dbus-daemon", "--nofork", "--config-file=" + directory_ + "/bus.conf"},
                    runtimeDir_ + "/bus", why) ||
      !startProcess(pipewire_, {"pipewire"}, runtimeDir_ + "/pipewire-0", why) ||
      !startProcess(wireplumber_, {"wireplumber"}, {}, why) || !startProcess(pulse_, {"pipewire-pulse"}, {}, why))
    return false;
  if (!waitUntilAnswering(std::chrono::seconds(10))) {
    why = "pipewire-pulse did not answer; see " + logPath("pipewire-pulse");
    return false;
  }
  for (const Module& module : modules_) {
    std::vector<std::string> args{"load-module"};
    args.insert(args.end(), module.begin(), module.end());
    if (const SpawnedProcess::Result loaded = runPactl(args); !loaded.ok()) {
      why = "pipewire-pulse could not load " + module.front() + ": " + loaded.output;
      return false;
    }
  }
  return waitForStartupSources(why);
}

void PipewireDaemon::kill(int signal) {
  if (pulse_) pulse_->stop(signal);
  pulse_.reset();
}

void PipewireDaemon::stopAll() {
  kill(SIGTERM);
  for (std::unique_ptr<SpawnedProcess>* process : {&wireplumber_, &pipewire_, &bus_}) {
    if (*process) (*process)->stop(SIGTERM);
    process->reset();
  }
}

}  // namespace hushgate::test
