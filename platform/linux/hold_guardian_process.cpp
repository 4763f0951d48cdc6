#include "platform/linux/hold_guardian_process.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "hold_guardian/hold_messages.h"
#include "platform/diagnostics.h"

extern char** environ;

namespace hushgate {
namespace {

constexpr const char* kProgramName = "hushgate-hold-guardian";

void say(DiagnosticLevel level, const std::string& message) { diagnose(DiagnosticArea::hotKeys, level, message); }

bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

}  // namespace

HoldGuardianProcess::HoldGuardianProcess(std::string markPath, std::string program)
    : markPath_(std::move(markPath)), program_(program.empty() ? findProgram() : std::move(program)) {}

// With no hold open the guardian sees its socket close and ends; with one
// open (the program is going without its quit), it mutes, as it is for.
HoldGuardianProcess::~HoldGuardianProcess() { stop(); }

std::string HoldGuardianProcess::findProgram() {
  std::array<char, 4096> self{};
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length > 0) {
    std::string beside(self.data(), static_cast<size_t>(length));
    beside = beside.substr(0, beside.rfind('/') + 1) + kProgramName;
    if (executable(beside)) return beside;
  }
  const std::string installed = std::string(HUSHGATE_HELPER_DIR) + "/" + kProgramName;
  return executable(installed) ? installed : std::string();
}

bool HoldGuardianProcess::start() {
  stop();
  if (program_.empty()) {
    say(DiagnosticLevel::warning, std::string("no ") + kProgramName + " is installed: push-to-talk opens nothing");
    return false;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto standard input drops the close-on-exec flag for that copy only.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  std::string program = program_;
  std::string mark = markPath_;
  char* argv[] = {program.data(), mark.data(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    say(DiagnosticLevel::warning, program_ + " could not be started: " + std::strerror(failed));
    return false;
  }
  socket_ = fds[0];
  pid_ = pid;
  return true;
}

void HoldGuardianProcess::stop() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  // One that already ended is reaped; a live one goes on alone.
  if (pid_ > 0) waitpid(pid_, nullptr, WNOHANG);
  pid_ = -1;
}

bool HoldGuardianProcess::send(const std::string& message) {
  if (socket_ < 0) return false;
  size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(socket_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool HoldGuardianProcess::guardHold(const std::vector<std::string>& uids) {
  // A guardian that ended meanwhile cannot be told: a new one is.
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
    say(DiagnosticLevel::warning, std::string(kProgramName) + " had ended: started again");
    pid_ = -1;
    stop();
  }
  const std::string message = guardian::holdMessage(uids);
  if (socket_ < 0 && !start()) return false;
  if (!send(message) && !(start() && send(message))) {
    say(DiagnosticLevel::warning,
        std::string(kProgramName) + " cannot be told of the hold: push-to-talk opens nothing");
    stop();
    return false;
  }
  holding_ = true;
  return true;
}

void HoldGuardianProcess::holdEnded() {
  if (!holding_) return;
  holding_ = false;
  // A guardian that cannot be told has ended: there is nothing left to stop it doing.
  if (!send(guardian::endMessage())) stop();
}

bool HoldGuardianProcess::takeOpenAtStopMark() {
  struct stat info {};
  if (lstat(markPath_.c_str(), &info) != 0) return false;
  unlink(markPath_.c_str());
  return true;
}

}  // namespace hushgate
