#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/push_to_talk_guard.h"

namespace hushgate {

// The push-to-talk guard as a process of its own, hushgate-hold-guardian,
// which holds no Qt and only waits on a socket while the program runs. It is
// started at the first hold and told each hold's sources and each end; when
// the socket closes with a hold open, it mutes them and writes the mark file.
// Costs the lock nothing: one write per hold's start and end, no round trip.
class HoldGuardianProcess : public PushToTalkGuard {
 public:
  // `markPath`: the file the guardian leaves when it had to mute; `program`:
  // the guardian's executable, empty to look beside this program and then in
  // the installed helper folder.
  explicit HoldGuardianProcess(std::string markPath, std::string program = {});
  ~HoldGuardianProcess() override;
  HoldGuardianProcess(const HoldGuardianProcess&) = delete;
  HoldGuardianProcess& operator=(const HoldGuardianProcess&) = delete;

  bool guardHold(const std::vector<std::string>& uids) override;
  void holdEnded() override;
  bool takeOpenAtStopMark() override;

  // The guardian's executable as found, empty when there is none.
  static std::string findProgram();
  pid_t pid() const { return pid_; }

 private:
  bool start();
  void stop();
  bool send(const std::string& message);

  std::string markPath_;
  std::string program_;
  int socket_ = -1;
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace hushgate
