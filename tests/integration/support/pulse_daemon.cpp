#include "tests/integration/support/pulse_daemon.h"

#include <fstream>

namespace hushgate::test {

PulseDaemon::PulseDaemon(std::vector<Module> modules) : AudioDaemon(std::move(modules)) {
  configPath_ = directory_ + "/daemon.pa";
}

PulseDaemon::~PulseDaemon() { kill(SIGTERM); }

void PulseDaemon::writeConfiguration() const {
  std::ofstream config(configPath_, std::ios::trunc);
  config << "load-module module-native-protocol-unix\n"
         << "load-module module-cli-protocol-unix\n";
  for (const Module& module : modules_) {
    config << "load-module";
    for (const std::string& word : module) config << ' ' << word;
    config << '\n';
  }
}

bool PulseDaemon::start(std::string& why) {
  kill(SIGTERM);
  for (const char* program : {"pulseaudio", "pactl"})
    if (!SpawnedProcess::installed(program)) return cannotRun(why, std::string(program) + " is not installed");
  writeConfiguration();
  process_ = SpawnedProcess::start({"pulseaudio", "-n", "-F", configPath_, "--daemonize=no", "--exit-idle-time=-1",
                                    "--disallow-exit", "--log-target=stderr"},
                                   environment(), logPath("pulseaudio"));
  if (!process_) return failedToStart(why, "pulseaudio could not be started", "pulseaudio");
  // The daemon loads its whole configuration before it answers the first client.
  if (!waitUntilAnswering(std::chrono::seconds(10), *process_)) {
    const std::string ended = process_->running() ? "did not answer within 10 s" : process_->howItEnded();
    kill(SIGKILL);
    return failedToStart(why, "pulseaudio " + ended, "pulseaudio");
  }
  return waitForStartupSources(why);
}

void PulseDaemon::kill(int signal) {
  if (process_) process_->stop(signal);
  process_.reset();
}

AudioDaemon::Module PulseDaemon::microphone(const std::string& sourceName, const std::string& description) const {
  // Module arguments take a double-quoted value with backslash escapes.
  std::string quoted = "\"";
  for (char c : description) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return {"module-null-source", "source_name=" + sourceName, "description=" + quoted};
}

SpawnedProcess::Result PulseDaemon::runPacmd(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pacmd"};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnedProcess::run(argv, clientEnvironment());
}

}  // namespace hushgate::test
