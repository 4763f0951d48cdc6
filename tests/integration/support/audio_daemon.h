#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/support/spawned_process.h"

namespace hushgate::test {

// A private sound server for one test program: its runtime directory, HOME and
// sockets in a temp dir of its own, its processes children of the test, ended by
// PID. Clients reach it through `clientEnvironment` (pactl, parecord) or, for
// libpulse inside the test, after `useInThisProcess`.
class AudioDaemon {
 public:
  // A module loaded at every start, as pactl load-module takes it:
  // {"module-null-source", "source_name=mic", "description=Mic"}.
  using Module = std::vector<std::string>;

  virtual ~AudioDaemon();
  AudioDaemon(const AudioDaemon&) = delete;
  AudioDaemon& operator=(const AudioDaemon&) = delete;

  virtual std::string name() const = 0;
  // Starts the server and loads the startup modules; returns once clients are
  // answered and every startup source is listed. False, with the reason in `why`,
  // when the server cannot start. A server that is not installed here is the
  // caller's to skip, saying why; one that is installed and still ends at start or
  // never answers is a fault of this machine's set-up, so the failure is also
  // recorded on the running test, with the server's log, and no skip can hide it.
  virtual bool start(std::string& why) = 0;
  // Ends the process that serves the clients (SIGKILL: a crash).
  virtual void kill(int signal = SIGKILL) = 0;
  // The process libpulse clients talk to, -1 while it is not running.
  virtual pid_t pid() const = 0;
  bool restart(std::string& why);
  // Adds a module to those loaded at every start, from the next start on.
  void addStartupModule(Module module) { modules_.push_back(std::move(module)); }
  // A microphone as this server makes it, to load at start or with pactl load-module.
  virtual Module microphone(const std::string& sourceName, const std::string& description) const = 0;
  // Whether `microphone` can carry this description unchanged.
  virtual bool canDescribe(const std::string& description) const = 0;

  // The address libpulse takes in PULSE_SERVER.
  std::string serverAddress() const;
  // The environment for a client process of this server, and nothing else of the test's.
  std::vector<std::string> clientEnvironment() const;
  SpawnedProcess::Result runPactl(const std::vector<std::string>& args) const;
  // A long-running client such as parecord, found in PATH.
  std::unique_ptr<SpawnedProcess> startClient(const std::vector<std::string>& argv) const;
  // Points libpulse in this process at this server (and at a cookie and client
  // configuration of the temp dir, so nothing is written to the real HOME).
  void useInThisProcess() const;
  const std::string& directory() const { return directory_; }
  // Waits until pactl lists, or no longer lists, a source of that name.
  bool waitForSource(const std::string& sourceName, bool present,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // How many clients of this process id the server lists.
  int clientsOfProcess(pid_t pid) const;

 protected:
  explicit AudioDaemon(std::vector<Module> modules);
  // PATH, HOME, XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH, C locale, a dead session bus
  // address unless `busAddress` names one.
  std::vector<std::string> environment(const std::string& busAddress = {}) const;
  // Gives up at once when `server` ends meanwhile.
  bool waitUntilAnswering(std::chrono::milliseconds timeout, SpawnedProcess& server) const;
  // The start cannot happen here: `why` says so and the caller skips.
  static bool cannotRun(std::string& why, std::string reason);
  // A process of the server did not come up: `why` and a failure of the running
  // test say what happened, followed by the process's log.
  bool failedToStart(std::string& why, const std::string& what, const std::string& process) const;
  // The end of a process's log, as much as a failure message can show.
  std::string logOf(const std::string& process) const;
  bool waitForStartupSources(std::string& why) const;
  static std::string sourceNameOf(const Module& module);
  std::string logPath(const std::string& process) const;

  std::string directory_;
  std::string runtimeDir_;
  std::string pulseDir_;
  std::string homeDir_;
  std::vector<Module> modules_;
};

}  // namespace hushgate::test
