#pragma once

#include <string>
#include <vector>

namespace hushgate {

// Keeps a push-to-talk hold from outliving the program: however the process
// ends while microphones are held open (a crash, kill -9, an abort), something
// that outlives it mutes them again, and the next start can tell.
class PushToTalkGuard {
 public:
  virtual ~PushToTalkGuard() = default;
  // Told before the microphones with these UIDs are opened for a push-to-talk
  // hold. False when nothing can guard them: then they must stay shut.
  virtual bool guardHold(const std::vector<std::string>& uids) = 0;
  // The hold is over: its microphones are locked again, or the program unmutes
  // every microphone itself at quit. Nothing is to be done for them any more.
  virtual void holdEnded() = 0;
  // Whether an earlier run ended while a push-to-talk hold was open. The mark
  // is taken away, so it is told once.
  virtual bool takeOpenAtStopMark() = 0;
};

}  // namespace hushgate
