#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/control_service.h"
#include "platform/sim/manual_clock.h"

namespace hushgate::sim {

// The control interface in memory: the test plays the outside client. It keeps
// every state published and every signal sent, in order, and makes requests as
// a client would (only while the logic serves them).
class SimControlService : public ControlService {
 public:
  struct Signal {
    enum class Kind { AccessChanged, AccessDenied } kind = Kind::AccessChanged;
    std::string uid;
    bool inUse = false;
    std::vector<DeviceUser> users;
    uint32_t count = 0;
    double time = 0;  // the manual clock's uptime when it was sent
    friend bool operator==(const Signal&, const Signal&) = default;
  };

  // Who asks, unless a test says otherwise.
  static inline const ControlCaller kTestCaller{"ctl-client", 4711};

  explicit SimControlService(const ManualClock& clock) : clock_(clock) {}

  void setRequests(ControlRequests* requests) override { requests_ = requests; }
  void publish(const ControlState& state) override;
  void accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) override;
  void accessDenied(const std::string& uid, uint32_t count) override;

  // Test driver: a client's requests, made as `caller`. False when nobody
  // serves them or the logic refuses them at once; answer() tells how it
  // answered the last one it answered, answers() every answer in order.
  bool lockAll(const ControlCaller& caller = kTestCaller);
  bool unlockAll(const ControlCaller& caller = kTestCaller);
  bool setLocked(const std::string& uid, bool locked, const ControlCaller& caller = kTestCaller);
  // The logic's answer to the last request it served.
  ControlAnswer answer() const { return answer_; }
  const std::vector<ControlAnswer>& answers() const { return answers_; }

  bool serving() const { return requests_ != nullptr; }
  // The state as clients read it now; none before the first publish.
  const std::optional<ControlState>& state() const { return state_; }
  // How many publishes changed the state (what a client is told of).
  int changes() const { return changes_; }
  const std::vector<Signal>& signals() const { return signals_; }
  void clearSignals() { signals_.clear(); }

 private:
  const ManualClock& clock_;
  ControlReply reply(std::shared_ptr<std::optional<ControlAnswer>> now);
  static bool served(const std::optional<ControlAnswer>& now);

  ControlRequests* requests_ = nullptr;
  ControlAnswer answer_ = ControlAnswer::Done;
  std::vector<ControlAnswer> answers_;
  std::optional<ControlState> state_;
  int changes_ = 0;
  std::vector<Signal> signals_;
};

}  // namespace hushgate::sim
