#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/sim/call_record.h"

namespace hushgate::sim {

// run() finishes launching at once and returns; the test then drives the run
// loop. terminate() ends the loop through the hook the platform sets.
class SimApplication : public Application {
 public:
  explicit SimApplication(CallRecord& record) : record_(record) {}

  int run(int argc, char** argv, ApplicationDelegate& delegate) override;
  void terminate() override;

  void setTerminateHook(std::function<void()> hook) { terminateHook_ = std::move(hook); }
  bool terminated() const { return terminateCount_ > 0; }
  int terminateCount() const { return terminateCount_; }
  int runCount() const { return runCount_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  CallRecord& record_;
  std::function<void()> terminateHook_;
  int terminateCount_ = 0;
  int runCount_ = 0;
  std::vector<std::string> arguments_;
};

}  // namespace hushgate::sim
