#include "platform/sim/sim_application.h"

namespace hushgate::sim {

int SimApplication::run(int argc, char** argv, ApplicationDelegate& delegate) {
  record_.append("application.run");
  ++runCount_;
  arguments_.clear();
  for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i]);
  delegate.applicationDidFinishLaunching();
  return 0;
}

void SimApplication::terminate() {
  record_.append("application.terminate");
  ++terminateCount_;
  if (terminateHook_) terminateHook_();
}

}  // namespace hushgate::sim
