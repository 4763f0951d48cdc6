#include "control/control_center.h"

#include <algorithm>

#include "app/app_delegate.h"
#include "app/text_format.h"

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

// How a user is named to people: the application's own name, else its program.
std::string shownName(const DeviceUser& user) { return user.name.empty() ? user.binary : user.name; }

}  // namespace

ControlCenter::ControlCenter(AppDelegate& delegate, Platform& platform)
    : delegate_(delegate), platform_(platform), self_(std::make_shared<ControlCenter*>(this)) {
  // From the very start, so that a microphone found in use during start-up is known.
  subscription_ = delegate_.engineEvents().subscribe([this](const EngineEvent& event) { onEvent(event); });
}

ControlCenter::~ControlCenter() {
  self_.reset();
  platform_.runLoop.cancelPerforms(this);
  delegate_.engineEvents().unsubscribe(subscription_);
  if (model_.started) platform_.control.setRequests(nullptr);
}

void ControlCenter::start() {
  model_.started = true;
  model_.version = platform_.bundle.infoValue("CFBundleShortVersionString").value_or("");
  platform_.control.publish(state());
  updateToolTip();
  platform_.control.setRequests(this);
}

void ControlCenter::lockAll(bool lock) { delegate_.setLockAll(lock ? 1 : 0); }

bool ControlCenter::setLocked(const std::string& uid, bool locked) {
  // A row as its menu items do; a microphone past the rows as lock all reaches it.
  return delegate_.setLockForUid(uid, locked);
}

ControlState ControlCenter::state() const {
  const MicrophoneTable& table = delegate_.table();
  ControlState state;
  state.lockSummary = summaryText(delegate_.lockSummary());
  state.version = model_.version;
  for (int row = 0; row < table.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    ControlMicrophone microphone;
    microphone.uid = table.uid[i].value_or("");
    microphone.name = table.name[i];
    microphone.locked = table.locked[i];
    microphone.inUse = table.accessState[i] == AccessInUse;
    if (auto known = model_.users.find(microphone.uid); microphone.inUse && known != model_.users.end())
      microphone.users = known->second;
    state.microphones.push_back(std::move(microphone));
  }
  // Those without a row, after the rows: listed and lockable here all the same.
  for (const UnlistedMicrophone& device : delegate_.unlistedMicrophones().devices)
    state.microphones.push_back({device.uid.value_or(""), device.name, device.locked, false, {}});
  return state;
}

std::vector<std::string> ControlCenter::useLines() const {
  const MicrophoneTable& table = delegate_.table();
  std::vector<std::string> lines;
  for (int row = 0; row < table.micCount; ++row) {
    const auto i = static_cast<size_t>(row);
    if (table.accessState[i] != AccessInUse) continue;
    std::vector<std::string> names;
    if (auto known = model_.users.find(table.uid[i].value_or("")); known != model_.users.end())
      for (const DeviceUser& user : known->second) {
        const std::string name = shownName(user);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    if (names.empty()) {
      lines.push_back(formatText("%@ — in use", {table.name[i]}));
      continue;
    }
    std::string who = names.front();
    for (size_t n = 1; n < names.size(); ++n) who += ", " + names[n];
    lines.push_back(formatText("%@ — in use by %@", {table.name[i], who}));
  }
  return lines;
}

void ControlCenter::onEvent(const EngineEvent& event) {
  switch (event.kind) {
    case EngineEventKind::AccessBegan:
    case EngineEventKind::UsersChanged:
      model_.users[event.uid] = event.users;
      accessChanged(event.uid, true, event.users);
      break;
    case EngineEventKind::AccessEnded:
      model_.users.erase(event.uid);
      accessChanged(event.uid, false, {});
      break;
    case EngineEventKind::AccessDenied:
      if (model_.started)
        for (int i = 0; i < event.count; ++i) denied(event.uid);
      break;
    case EngineEventKind::DeviceListChanged:
      forgetVanishedRows();
      break;
    case EngineEventKind::Locked:
    case EngineEventKind::Unlocked:
      break;
  }
  queueFlush();
}

void ControlCenter::accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) {
  if (model_.started) model_.pendingAccess.push_back({uid, inUse, users});
}

// A microphone that leaves while in use is no longer used by anyone.
void ControlCenter::forgetVanishedRows() {
  const MicrophoneTable& table = delegate_.table();
  for (auto it = model_.users.begin(); it != model_.users.end();) {
    if (table.rowForUid(it->first) >= 0) {
      ++it;
      continue;
    }
    accessChanged(it->first, false, {});
    it = model_.users.erase(it);
  }
  std::erase_if(model_.denials,
                [&](const auto& entry) { return !entry.second.scheduled && table.rowForUid(entry.first) < 0; });
}

void ControlCenter::denied(const std::string& uid) {
  DenialSignalState& denial = model_.denials[uid];
  ++denial.pending;
  if (denial.scheduled) return;
  // The engine refreshed the clock for the walk that found the unmute.
  const double now = delegate_.clock().clockNow;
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

void ControlCenter::updateToolTip() {
  std::vector<std::string> lines = useLines();
  StatusItem* item = delegate_.statusItem();
  if (lines == model_.toolTipLines || item == nullptr) return;
  model_.toolTipLines = lines;
  // The bundle's name stays its first line, as start-up set it.
  std::string toolTip = platform_.bundle.infoValue("CFBundleName").value_or("");
  for (const std::string& line : lines) toolTip += "\n" + line;
  item->setToolTip(toolTip);
}

}  // namespace hushgate
