#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/integration/support/audio_daemon.h"

namespace hushgate::test {

// A private PipeWire session: a session bus of its own, pipewire, WirePlumber and
// pipewire-pulse, with a fresh HOME (WirePlumber restores state by node name).
// The startup modules are loaded through pipewire-pulse after every start; this
// pipewire-pulse has no null or sine source, so microphones are
// `module-null-sink media.class=Audio/Source/Virtual`.
class PipewireDaemon : public AudioDaemon {
 public:
  explicit PipewireDaemon(std::vector<Module> modules = {});
  ~PipewireDaemon() override;

  std::string name() const override { return "PipeWire"; }
  // Starts what is not running; a restart after `kill` brings back pipewire-pulse
  // and its modules.
  bool start(std::string& why) override;
  // Ends pipewire-pulse, the process libpulse clients talk to.
  void kill(int signal = SIGKILL) override;
  // Ends every process of the session.
  void stopAll();
  // The process libpulse clients talk to (pipewire-pulse), -1 while it is not running.
  pid_t pid() const { return pulse_ ? pulse_->pid() : -1; }
  Module microphone(const std::string& sourceName, const std::string& description) const override;
  // pipewire-pulse takes a single-quoted value whole, with no escape for the quote itself.
  bool canDescribe(const std::string& description) const override {
    return description.find('\'') == std::string::npos;
  }

 private:
  bool startProcess(std::unique_ptr<SpawnedProcess>& process, const std::vector<std::string>& argv,
                    const std::string& waitForPath, std::string& why);
  std::string busAddress() const;

  std::unique_ptr<SpawnedProcess> bus_;
  std::unique_ptr<SpawnedProcess> pipewire_;
  std::unique_ptr<SpawnedProcess> wireplumber_;
  std::unique_ptr<SpawnedProcess> pulse_;
};

}  // namespace hushgate::test
