#include "control/control_center.h"

#include <algorithm>
#include <optional>

#include "alerts/announcement_texts.h"
#include "app/name_shortening.h"
#include "control/control_texts.h"
#include "control/recorder_text.h"
#include "platform/diagnostics.h"
#include "text/text_format.h"

namespace hushgate {
namespace {

std::string summaryText(LockSummary summary) {
  switch (summary) {
    case AllLocked:
      return "all";
    case NoneLocked:
      return "none";
    case Mixed:
      break;
  }
  return "mixed";
}

// How a user is named to people: the application's own name, else its program,
// and the device derived from the microphone it records through.
std::string shownName(const DeviceUser& user, const Translator& translator) {
  std::string name = user.name.empty() ? user.binary : user.name;
  if (name.empty()) name = translator.translate(control_texts::kAnApplication);
  return user.through.empty() ? name : formatText(translator.translate(control_texts::kThrough), {name, user.through});
}

// How a caller is named in an announcement: its process name and id, as the bus
// vouched for them.
std::string callerText(const ControlCaller& caller, const Translator& translator) {
  if (caller.pid == 0)
    return caller.name.empty() ? translator.translate(control_texts::kUnknownProgram) : shortenedName(caller.name);
  const std::string pid = formatText(translator.translate(control_texts::kProcessId), {std::to_string(caller.pid)});
  return caller.name.empty() ? pid : formatText("%@ (%@)", {shortenedName(caller.name), pid});
}

// Said where a user who asks "why did my script not unlock it" can look.
ControlAnswer refused(ControlAnswer answer, const std::string& request, const ControlCaller& caller) {
  const std::string why =
      answer == ControlAnswer::NoSuchMicrophone ? "no microphone has that UID" : "the screen is locked";
  // In English, as every diagnostic. The adaptor looks up only the callers of
  // unlocks; the others stay unnamed.
  std::string from;
  if (!caller.name.empty()) from = " from " + caller.name;
  if (caller.pid != 0)
    from += (from.empty() ? " from pid " : " (pid ") + std::to_string(caller.pid) + (caller.name.empty() ? "" : ")");
  diagnose(DiagnosticArea::control, DiagnosticLevel::warning, "refused " + request + from + ": " + why);
  return answer;
}

// The microphone with this UID: its name and lock, or none.
struct Known {
  std::string name;
  bool locked = false;
};
std::optional<Known> knownMicrophone(const MicrophoneView& view, const std::string& uid) {
  if (const Microphone* microphone = view.microphones().forUid(uid)) return Known{microphone->name, microphone->locked};
  return std::nullopt;
}

// The microphones locked now, in list order, by UID and name.
std::vector<std::pair<std::string, std::string>> lockedMicrophones(const MicrophoneView& view) {
  std::vector<std::pair<std::string, std::string>> locked;
  for (const Microphone& microphone : view.microphones())
    if (microphone.locked) locked.emplace_back(microphone.uid.value_or(""), microphone.name);
  return locked;
}

}  // namespace

ControlCenter::ControlCenter(const MicrophoneView& view, LockRequests& locks, LevelRequests& levels,
                             ToolTipDisplay& toolTip, EngineEvents& events, Platform& platform)
    : view_(view),
      locks_(locks),
      levels_(levels),
      toolTip_(toolTip),
      events_(events),
      platform_(platform),
      self_(std::make_shared<ControlCenter*>(this)) {
  subscription_ = events_.subscribe([this](const EngineEvent& event) { onEvent(event); });
}

ControlCenter::~ControlCenter() {
  self_.reset();
  platform_.runLoop.cancelPerforms(this);
  events_.unsubscribe(subscription_);
  if (model_.started) platform_.control.setRequests(nullptr);
}

void ControlCenter::start() {
  model_.started = true;
  model_.version = platform_.bundle.infoValue("CFBundleShortVersionString").value_or("");
  platform_.control.publish(state());
  updateToolTip();
  platform_.control.setRequests(this);
}

void ControlCenter::lockAll(bool lock, const ControlCaller& caller, ControlReply reply) {
  if (!lock && view_.autolockHoldsMicrophones())
    return reply(refused(ControlAnswer::ScreenLocked, "UnlockAll", caller));
  // Whatever waits is overtaken: each microphone ends as this asks, which is
  // what the burst asked for.
  std::vector<PendingLockRequest> overtaken;
  overtaken.swap(model_.pendingRequests);
  for (PendingLockRequest& waiting : overtaken) waiting.reply(ControlAnswer::Done);
  enqueue({std::nullopt, lock, caller, std::move(reply)});
}

void ControlCenter::setLocked(const std::string& uid, bool locked, const ControlCaller& caller, ControlReply reply) {
  if (!knownMicrophone(view_, uid)) return reply(refused(ControlAnswer::NoSuchMicrophone, "SetLocked " + uid, caller));
  if (!locked && view_.autolockHoldsMicrophones())
    return reply(refused(ControlAnswer::ScreenLocked, "SetLocked " + uid, caller));
  std::erase_if(model_.pendingRequests, [&](PendingLockRequest& waiting) {
    if (waiting.uid != uid) return false;
    waiting.reply(ControlAnswer::Done);
    return true;
  });
  enqueue({uid, locked, caller, std::move(reply)});
}

ControlAnswer ControlCenter::setHeldLevel(const std::string& uid, std::optional<int> percent, const ControlCaller&) {
  // A level is no lock: served at once, in order with the menu's actions, and
  // changing a volume opens nothing.
  return levels_.requestHeldLevel(uid, percent);
}

// The first request of a burst is served at once, as a menu click is. Those
// that come before the next turn wait and are served together as their
// outcome: a client that floods the interface costs the menu one turn, not one
// lock pass per call, and holds no memory once the burst is served.
void ControlCenter::enqueue(PendingLockRequest request) {
  model_.pendingRequests.push_back(std::move(request));
  if (model_.requestTurnQueued) return;
  serveRequests();
  queueRequestTurn();
}

void ControlCenter::queueRequestTurn() {
  model_.requestTurnQueued = true;
  std::weak_ptr<ControlCenter*> self = self_;
  platform_.runLoop.performOnMainThread([self] {
    auto alive = self.lock();
    if (!alive) return;
    ControlCenter& center = **alive;
    center.model_.requestTurnQueued = false;
    if (center.model_.pendingRequests.empty()) return;
    center.serveRequests();
    center.queueRequestTurn();
  });
}

void ControlCenter::serveRequests() {
  std::vector<PendingLockRequest> requests;
  requests.swap(model_.pendingRequests);
  for (const PendingLockRequest& request : requests) request.reply(serve(request));
  // What a flood left behind goes back to the allocator.
  if (model_.pendingRequests.empty()) model_.pendingRequests.shrink_to_fit();
}

ControlAnswer ControlCenter::serve(const PendingLockRequest& request) {
  // The screen may have been covered while the request waited: refused, and
  // answered so.
  if (!request.lock && view_.autolockHoldsMicrophones())
    return refused(ControlAnswer::ScreenLocked, request.uid ? "SetLocked " + *request.uid : "UnlockAll",
                   request.caller);
  if (!request.uid) {
    const auto lockedBefore = lockedMicrophones(view_);
    locks_.requestLockAll(request.lock);
    if (request.lock || lockedBefore.empty()) return ControlAnswer::Done;
    const auto lockedAfter = lockedMicrophones(view_);
    if (lockedAfter.empty() && view_.microphones().size() > 1) {
      announceOutsideUnlock(platform_.translator.translate(announcement_texts::kAllUnlocked), request.caller);
      return ControlAnswer::Done;
    }
    // Each one that opened, by name, where not all of them did.
    for (const auto& [uid, name] : lockedBefore)
      if (std::find_if(lockedAfter.begin(), lockedAfter.end(), [&](const auto& still) { return still.first == uid; }) ==
          lockedAfter.end())
        announceOutsideUnlock(formatText(platform_.translator.translate(announcement_texts::kOneUnlockedLog),
                                         {view_.microphones().shownName(name)}),
                              request.caller);
    return ControlAnswer::Done;
  }
  const std::optional<Known> before = knownMicrophone(view_, *request.uid);
  // It may have gone while the request waited.
  if (!locks_.requestLock(*request.uid, request.lock))
    return refused(ControlAnswer::NoSuchMicrophone, "SetLocked " + *request.uid, request.caller);
  if (request.lock || !before || !before->locked) return ControlAnswer::Done;
  // Said only when the microphone is unlocked now.
  if (const std::optional<Known> after = knownMicrophone(view_, *request.uid); after && !after->locked)
    announceOutsideUnlock(formatText(platform_.translator.translate(announcement_texts::kOneUnlockedLog),
                                     {view_.microphones().shownName(after->name)}),
                          request.caller);
  return ControlAnswer::Done;
}

// An unlock from outside is never silent: the menu's own texts, with who asked
// for it in the body (where a menu unlock has the program's name), so that the
// title reads as every other lock message does.
void ControlCenter::announceOutsideUnlock(const std::string& title, const ControlCaller& caller) {
  UserNotification notification;
  notification.title = title;
  notification.informativeText =
      formatText(platform_.translator.translate(control_texts::kAskedFor), {callerText(caller, platform_.translator)});
  platform_.notificationCenter.deliverNotification(notification);
}

ControlState ControlCenter::state() const {
  ControlState state;
  state.lockSummary = summaryText(view_.lockSummary());
  state.version = model_.version;
  // Those without a row in the menu too: listed and lockable here all the same.
  for (const Microphone& known : view_.microphones()) {
    ControlMicrophone microphone;
    microphone.uid = known.uid.value_or("");
    microphone.name = known.name;
    microphone.locked = known.locked;
    microphone.inUse = known.accessState == AccessInUse;
    microphone.openForPushToTalkHold = known.locked && view_.openForPushToTalkHold(known.deviceId);
    if (microphone.inUse) microphone.users = known.users;
    microphone.listeners = known.recorders;
    state.microphones.push_back(std::move(microphone));
  }
  const std::map<std::string, int> held = view_.heldLevels();
  for (ControlMicrophone& microphone : state.microphones)
    if (auto level = held.find(microphone.uid); level != held.end()) microphone.heldLevel = level->second;
  state.levelsHeld = view_.levelsHeld();
  return state;
}

std::vector<std::string> ControlCenter::useLines() const {
  std::vector<std::string> lines;
  for (const Microphone& microphone : view_.microphones()) {
    // Whoever records from it hears it: never said to hear silence.
    if (microphone.locked && view_.openForPushToTalkHold(microphone.deviceId)) {
      lines.push_back(formatText(platform_.translator.translate(control_texts::kOpenWhileHeld), {microphone.name}));
      continue;
    }
    if (microphone.locked) {
      if (!microphone.recorders.empty())
        lines.push_back(silenceLine(microphone.name, microphone.recorders, platform_.translator));
      continue;
    }
    if (microphone.accessState != AccessInUse) continue;
    std::vector<std::string> names;
    for (const DeviceUser& user : microphone.users) {
      const std::string name = shownName(user, platform_.translator);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    // One user that told nothing of itself leaves the line as it is.
    if (names == std::vector<std::string>{platform_.translator.translate(control_texts::kAnApplication)}) names.clear();
    if (names.empty()) {
      lines.push_back(formatText(platform_.translator.translate(control_texts::kInUse), {microphone.name}));
      continue;
    }
    std::string who = names.front();
    for (size_t n = 1; n < names.size(); ++n) who += ", " + names[n];
    lines.push_back(formatText(platform_.translator.translate(control_texts::kInUseBy), {microphone.name, who}));
  }
  return lines;
}

void ControlCenter::onEvent(const EngineEvent& event) {
  switch (event.kind) {
    case EngineEventKind::AccessBegan:
    case EngineEventKind::UsersChanged:
      accessChanged(event.uid, true, event.users);
      break;
    case EngineEventKind::AccessEnded:
      accessChanged(event.uid, false, {});
      break;
    case EngineEventKind::AccessDenied:
      if (model_.started) denied(event.uid, event.count);
      break;
    case EngineEventKind::DeviceListChanged:
      forgetVanishedMicrophones();
      break;
    case EngineEventKind::RecordersChanged:
    case EngineEventKind::HeldLevelsChanged:
    case EngineEventKind::PushToTalkHoldChanged:
    case EngineEventKind::Locked:
    case EngineEventKind::Unlocked:
      break;
  }
  queueFlush();
}

void ControlCenter::accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) {
  if (model_.started) model_.pendingAccess.push_back({uid, inUse, users});
}

// A microphone that leaves while in use had its access ended by the engine
// just before; what is left is the denials of microphones that went. One
// without a row keeps its throttle as one with a row does.
void ControlCenter::forgetVanishedMicrophones() {
  const MicrophoneList& microphones = view_.microphones();
  std::erase_if(model_.denials,
                [&](const auto& entry) { return !entry.second.scheduled && microphones.indexForUid(entry.first) < 0; });
}

void ControlCenter::denied(const std::string& uid, int count) {
  if (count <= 0) return;
  DenialSignalState& denial = model_.denials[uid];
  denial.pending += static_cast<decltype(denial.pending)>(count);
  if (denial.scheduled) return;
  // The engine refreshed the clock for the walk that found the unmute.
  const double now = view_.clock().clockNow;
  const double due = denial.lastSent + DenialSignalInterval;
  if (due <= now) {
    sendDenials(uid, now);
    return;
  }
  denial.scheduled = true;
  std::weak_ptr<ControlCenter*> self = self_;
  platform_.runLoop.performAfterDelay(this, due - now, {kRunLoopCommonModes, kDefaultRunLoopMode}, [self, uid, due] {
    if (auto alive = self.lock()) {
      ControlCenter& center = **alive;
      center.model_.denials[uid].scheduled = false;
      center.sendDenials(uid, due);
    }
  });
}

void ControlCenter::sendDenials(const std::string& uid, double at) {
  DenialSignalState& denial = model_.denials[uid];
  if (denial.pending == 0) return;
  // The state goes first, so a client that reads it on the signal finds it current.
  flush();
  platform_.control.accessDenied(uid, denial.pending);
  denial.pending = 0;
  denial.lastSent = at;
}

void ControlCenter::queueFlush() {
  if (!model_.started || model_.flushQueued) return;
  model_.flushQueued = true;
  // A discovery pass or lock-all changes many rows in one turn: clients hear of
  // the state once, at its end.
  std::weak_ptr<ControlCenter*> self = self_;
  platform_.runLoop.performOnMainThread([self] {
    if (auto alive = self.lock()) (*alive)->flush();
  });
}

void ControlCenter::flush() {
  model_.flushQueued = false;
  if (!model_.started) return;
  platform_.control.publish(state());
  std::vector<PendingAccessSignal> pending;
  pending.swap(model_.pendingAccess);
  for (const PendingAccessSignal& signal : pending)
    platform_.control.accessChanged(signal.uid, signal.inUse, signal.users);
  updateToolTip();
}

std::vector<std::string> ControlCenter::heldLevelLines() const {
  std::vector<std::string> lines;
  const std::map<std::string, int> held = view_.heldLevels();
  if (held.empty()) return lines;
  const auto line = [&](const std::optional<std::string>& uid, const std::string& name) {
    auto level = held.find(uid.value_or(""));
    if (!uid || level == held.end()) return;
    const std::string percent =
        formatText(platform_.translator.translate(announcement_texts::kLevelPercent), {std::to_string(level->second)});
    lines.push_back(formatText(platform_.translator.translate(control_texts::kLevelHeldAt), {name, percent}));
  };
  for (const Microphone& microphone : view_.microphones()) line(microphone.uid, microphone.name);
  return lines;
}

void ControlCenter::updateToolTip() {
  std::vector<std::string> lines = useLines();
  for (std::string& line : heldLevelLines()) lines.push_back(std::move(line));
  if (lines == model_.toolTipLines) return;
  // The bundle's name stays its first line, as start-up set it.
  std::string toolTip = platform_.bundle.infoValue("CFBundleName").value_or("");
  for (const std::string& line : lines) toolTip += "\n" + line;
  if (toolTip_.showToolTip(toolTip)) model_.toolTipLines = lines;
}

}  // namespace hushgate
