#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/support/audio_daemon.h"

namespace hushgate::test {

// A private PipeWire session: a session bus of its own, pipewire, WirePlumber and
// pipewire-pulse, with a fresh HOME (WirePlumber restores state by node name).
// WirePlumber runs without its hardware and Bluetooth monitors: the session has
// only the test's virtual devices, never the machine's own microphones, and does
// not depend on logind (the Bluetooth monitor ends WirePlumber at start where no
// seat is listed under /run/systemd, as in containers, chroots and CI images).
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
  // pipewire-pulse.
  pid_t pid() const override { return pulse_ ? pulse_->pid() : -1; }
  Module microphone(const std::string& sourceName, const std::string& description) const override;
  // pipewire-pulse takes a single-quoted value whole, with no escape for the quote itself.
  bool canDescribe(const std::string& description) const override {
    return description.find('\'') == std::string::npos;
  }

 private:
  // Starts the process unless it runs, and waits until `ready` holds; fails at once
  // when the process ends first.
  bool startProcess(std::unique_ptr<SpawnedProcess>& process, const std::vector<std::string>& argv,
                    const std::function<bool()>& ready, std::string& why);
  void writeWireplumberConfiguration() const;
  std::string busAddress() const;

  std::unique_ptr<SpawnedProcess> bus_;
  std::unique_ptr<SpawnedProcess> pipewire_;
  std::unique_ptr<SpawnedProcess> wireplumber_;
  std::unique_ptr<SpawnedProcess> pulse_;
};

}  // namespace hushgate::test
