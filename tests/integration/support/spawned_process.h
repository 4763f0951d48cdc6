#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace hushgate::test {

// A child process of the test, started without a shell and with exactly the
// environment given, waited on by the test and ended by its PID.
class SpawnedProcess {
 public:
  struct Result {
    int exitCode = -1;   // -1 when it did not exit normally or could not start
    std::string output;  // standard output followed by standard error
    bool ok() const { return exitCode == 0; }
  };

  // Output goes to `logPath`, or nowhere when it is empty. Null when it cannot start.
  static std::unique_ptr<SpawnedProcess> start(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& environment,
                                               const std::string& logPath = {});
  // Runs to the end (killed after `timeout`) and collects what it printed.
  static Result run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // How the process ended ("exited with status 1", "was killed by signal 6"), or
  // "is still running".
  std::string howItEnded();
  // Whether an executable of this name is on PATH (or, with a slash, at that path).
  static bool installed(const std::string& program);
  // Sends the signal and waits; a process still there after the grace time gets SIGKILL.
  void stop(int signal, std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  explicit SpawnedProcess(pid_t pid) : pid_(pid) {}
  bool reap(bool block);

  pid_t pid_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace hushgate::test
