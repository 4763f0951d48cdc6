#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/integration/support/audio_daemon.h"

namespace hushgate::test {

// A private PulseAudio daemon: `pulseaudio -n` with a configuration of its own
// that loads the native and the CLI protocol and then the startup modules.
class PulseDaemon : public AudioDaemon {
 public:
  explicit PulseDaemon(std::vector<Module> modules = {});
  ~PulseDaemon() override;

  std::string name() const override { return "PulseAudio"; }
  bool start(std::string& why) override;
  void kill(int signal = SIGKILL) override;
  Module microphone(const std::string& sourceName, const std::string& description) const override;
  bool canDescribe(const std::string&) const override { return true; }

  // The daemon's own command line (pacmd), for what the client API cannot change,
  // such as the properties of a source.
  SpawnedProcess::Result runPacmd(const std::vector<std::string>& args) const;
  pid_t pid() const override { return process_ ? process_->pid() : -1; }

 private:
  void writeConfiguration() const;

  std::string configPath_;
  std::unique_ptr<SpawnedProcess> process_;
};

}  // namespace hushgate::test
