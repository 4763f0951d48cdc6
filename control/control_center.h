#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/control_model.h"
#include "control/level_requests.h"
#include "control/lock_requests.h"
#include "control/microphone_view.h"
#include "control/tool_tip_display.h"
#include "engine/engine_events.h"
#include "platform/control_service.h"
#include "platform/platform.h"

namespace hushgate {

// The minimum time between two denial signals of one microphone: an unmute
// burst reaches other programs as at most ten signals a second.
constexpr double DenialSignalInterval = 0.1;

// The control interface's logic, beside the engine: turns the engine's events
// into the exported state and signals, keeps the tool tip naming who uses which
// microphone, and answers outside requests exactly as the menu's actions do,
// except that an outside unlock is always announced with who asked for it, and
// refused while autolock holds the microphones for a covered screen.
class ControlCenter : public ControlRequests {
 public:
  ControlCenter(const MicrophoneView& view, LockRequests& locks, LevelRequests& levels, ToolTipDisplay& toolTip,
                EngineEvents& events, Platform& platform);
  ~ControlCenter() override;
  ControlCenter(const ControlCenter&) = delete;
  ControlCenter& operator=(const ControlCenter&) = delete;

  // Once start-up has run: publishes the state and serves requests.
  void start();

  void lockAll(bool lock, const ControlCaller& caller, ControlReply reply) override;
  void setLocked(const std::string& uid, bool locked, const ControlCaller& caller, ControlReply reply) override;
  ControlAnswer setHeldLevel(const std::string& uid, std::optional<int> percent, const ControlCaller& caller) override;

  // The exported state, built from the engine's now.
  ControlState state() const;
  const ControlModel& model() const { return model_; }
  // The tool tip's lines naming the microphones in use, and who records from a
  // locked one, in list order.
  std::vector<std::string> useLines() const;
  // The tool tip's lines naming the levels held, in the microphones' order.
  std::vector<std::string> heldLevelLines() const;

 private:
  void onEvent(const EngineEvent& event);
  void accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users);
  void forgetVanishedMicrophones();
  void denied(const std::string& uid, int count);
  void sendDenials(const std::string& uid, double at);
  void queueFlush();
  void flush();
  void updateToolTip();
  void enqueue(PendingLockRequest request);
  void queueRequestTurn();
  void serveRequests();
  ControlAnswer serve(const PendingLockRequest& request);
  void announceOutsideUnlock(const std::string& title, const ControlCaller& caller);

  const MicrophoneView& view_;
  LockRequests& locks_;
  LevelRequests& levels_;
  ToolTipDisplay& toolTip_;
  EngineEvents& events_;
  Platform& platform_;
  ControlModel model_;
  int subscription_ = 0;
  // Work queued on the main thread holds only a weak reference to this.
  std::shared_ptr<ControlCenter*> self_;
};

}  // namespace hushgate
