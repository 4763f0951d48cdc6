#include "platform/linux/pulse/held_sources.h"

#include <algorithm>
#include <set>

#include "platform/linux/pulse/source_diff.h"
#include "platform/linux/pulse/source_properties.h"

namespace hushgate::pulse {
namespace {

std::string identityOf(const SourceSnapshot& info) { return SourceIdMap::identity(info.name, info.serial); }

}  // namespace

void HeldSources::Update::merge(Update other) {
  gone.insert(gone.end(), other.gone.begin(), other.gone.end());
  listChanged = listChanged || other.listChanged;
  changes.insert(changes.end(), other.changes.begin(), other.changes.end());
}

HeldSources::Fetch HeldSources::fetchIssued(uint32_t index, bool afterChange) {
  ++pending_[index];
  return Fetch{index, clock_, afterChange};
}

HeldSources::Update HeldSources::fetchAnswered(const Fetch& fetch, const SourceSnapshot* info) {
  if (auto it = pending_.find(fetch.index); it != pending_.end() && --it->second <= 0) pending_.erase(it);
  Update update;
  // A source that went before its info could be read is left to its remove event.
  if (info != nullptr) apply(fetch.stamp, *info, fetch.afterChange, update);
  return update;
}

uint64_t HeldSources::listIssued() {
  ++pendingLists_;
  return clock_;
}

HeldSources::Update HeldSources::listAnswered(uint64_t stamp, const std::vector<SourceSnapshot>& listing,
                                              bool afterChange) {
  if (pendingLists_ > 0) --pendingLists_;
  listFailed_ = false;
  // Every reply that came before this one was answered before the list was made, so
  // a held source the list lacks is gone.
  std::set<uint32_t> listed;
  for (const SourceSnapshot& info : listing)
    if (!info.isMonitor) listed.insert(info.index);
  std::vector<uint32_t> vanished;
  for (const auto& [index, entry] : entries_)
    if (!listed.contains(index)) vanished.push_back(index);
  Update update;
  for (uint32_t index : vanished) update.merge(removed(index));
  for (const SourceSnapshot& info : listing) apply(stamp, info, afterChange, update);
  return update;
}

void HeldSources::listFailed() {
  if (pendingLists_ > 0) --pendingLists_;
  listFailed_ = true;
}

HeldSources::Update HeldSources::removed(uint32_t index) {
  Update update;
  entries_.erase(index);
  monitors_.erase(index);
  earlyWrites_.erase(index);
  if (const std::optional<AudioObjectID> id = ids_.retire(index)) {
    update.gone.push_back(*id);
    update.listChanged = true;
  }
  return update;
}

void HeldSources::outputsFetchAnswered() {
  if (pendingOutputs_ > 0) --pendingOutputs_;
}

std::optional<HeldSources::Change> HeldSources::runningMayHaveChanged(uint32_t index) {
  auto it = entries_.find(index);
  if (it == entries_.end() || !it->second.snapshot) return std::nullopt;
  const bool inUse = inUse_(index);
  std::vector<DeviceUser> users = usersOf(index);
  if (inUse == it->second.inUse && users == it->second.users) return std::nullopt;
  it->second.inUse = inUse;
  it->second.users = std::move(users);
  return Change{it->second.id, SourceDiff::runningStateAddress()};
}

void HeldSources::writeIssued(uint32_t index) {
  ++clock_;
  if (auto it = entries_.find(index); it != entries_.end())
    it->second.lastWrite = clock_;
  else
    earlyWrites_[index] = clock_;
}

bool HeldSources::expectsChange(uint32_t index, bool mute) const {
  auto it = entries_.find(index);
  return it != entries_.end() && it->second.snapshot && it->second.snapshot->mute != mute;
}

HeldSources::Update HeldSources::writeAcknowledged(uint32_t index, AudioObjectID id, bool mute) {
  Update update;
  auto it = entries_.find(index);
  if (it == entries_.end() || it->second.id != id || !it->second.snapshot) return update;
  // The server holds our value from here on: a later reply that reads otherwise is
  // somebody else's change.
  if (it->second.snapshot->mute != mute) {
    it->second.snapshot->mute = mute;
    update.changes.push_back({id, SourceProperties::kMute});
  }
  return update;
}

std::vector<AudioObjectID> HeldSources::reset() {
  entries_.clear();
  monitors_.clear();
  pending_.clear();
  earlyWrites_.clear();
  pendingLists_ = 0;
  pendingOutputs_ = 0;
  loaded_ = false;
  listFailed_ = false;
  return ids_.retireAll();
}

void HeldSources::setLoaded() {
  for (auto& [index, entry] : entries_) {
    entry.inUse = inUse_(index);
    entry.users = usersOf(index);
  }
  loaded_ = true;
}

HeldSources::Entry* HeldSources::entryFor(uint32_t index, const SourceSnapshot& info, Update& update) {
  const std::optional<SourceIdMap::Assigned> assigned = ids_.assign(index, identityOf(info));
  if (!assigned) return nullptr;
  if (assigned->replaced) {
    entries_.erase(index);
    update.gone.push_back(*assigned->replaced);
    update.listChanged = true;
  }
  const bool created = !entries_.contains(index);
  Entry& entry = entries_[index];
  entry.id = assigned->id;
  if (auto early = earlyWrites_.find(index); created && early != earlyWrites_.end()) {
    entry.lastWrite = early->second;
    earlyWrites_.erase(early);
  }
  return &entry;
}

void HeldSources::apply(uint64_t stamp, const SourceSnapshot& info, bool afterChange, Update& update) {
  if (info.isMonitor) {
    // A source that turned into a monitor under the same index is no device any more.
    if (ids_.idOf(info.index)) update.merge(removed(info.index));
    monitors_.insert(info.index);
    return;
  }
  monitors_.erase(info.index);
  Entry* entry = entryFor(info.index, info, update);
  if (entry == nullptr) return;
  if (!entry->snapshot) {
    entry->snapshot = info;
    entry->fetchedAt = stamp;
    entry->inUse = inUse_(info.index);
    entry->users = usersOf(info.index);
    update.listChanged = true;
    return;
  }
  std::vector<AudioObjectPropertyAddress> changed = SourceDiff::changes(*entry->snapshot, info);
  if (afterChange && !info.mute && std::find(changed.begin(), changed.end(), SourceProperties::kMute) == changed.end())
    changed.insert(changed.begin(), SourceProperties::kMute);
  entry->snapshot = info;
  entry->fetchedAt = stamp;
  for (const AudioObjectPropertyAddress& address : changed) update.changes.push_back({entry->id, address});
}

std::optional<AudioObjectID> HeldSources::listed(const SourceSnapshot& info, Update& update) {
  if (info.isMonitor) return std::nullopt;
  Entry* entry = entryFor(info.index, info, update);
  if (entry == nullptr) return std::nullopt;
  return entry->id;
}

bool HeldSources::sameObject(AudioObjectID id, const SourceSnapshot& info) const {
  return ids_.sameObject(id, identityOf(info));
}

bool HeldSources::isMonitor(uint32_t index) const { return monitors_.contains(index); }

bool HeldSources::holds(uint32_t index) const {
  auto it = entries_.find(index);
  return it != entries_.end() && it->second.snapshot;
}

int HeldSources::pending(uint32_t index) const {
  auto it = pending_.find(index);
  return it == pending_.end() ? 0 : it->second;
}

const SourceSnapshot* HeldSources::known(AudioObjectID id) const {
  const std::optional<uint32_t> index = ids_.indexOf(id);
  if (!index) return nullptr;
  auto it = entries_.find(*index);
  if (it == entries_.end() || it->second.id != id || !it->second.snapshot) return nullptr;
  return &*it->second.snapshot;
}

const SourceSnapshot* HeldSources::fresh(AudioObjectID id) const {
  if (!listsSettled()) return nullptr;
  const std::optional<uint32_t> index = ids_.indexOf(id);
  if (!index) return nullptr;
  auto it = entries_.find(*index);
  if (it == entries_.end() || !it->second.snapshot) return nullptr;
  if (pending(*index) > 0 || it->second.fetchedAt < it->second.lastWrite) return nullptr;
  return &*it->second.snapshot;
}

std::optional<bool> HeldSources::freshRunning(AudioObjectID id) const {
  if (!listsSettled() || pendingOutputs_ > 0) return std::nullopt;
  const std::optional<uint32_t> index = ids_.indexOf(id);
  if (!index) return std::nullopt;
  auto it = entries_.find(*index);
  if (it == entries_.end() || !it->second.snapshot) return std::nullopt;
  return it->second.inUse;
}

std::optional<std::vector<DeviceUser>> HeldSources::freshUsers(AudioObjectID id) const {
  if (!freshRunning(id)) return std::nullopt;
  return entries_.find(*ids_.indexOf(id))->second.users;
}

std::optional<std::vector<AudioObjectID>> HeldSources::freshDevices() const {
  if (!listsSettled()) return std::nullopt;
  for (const auto& [index, count] : pending_)
    if (count > 0 && !holds(index)) return std::nullopt;
  std::vector<AudioObjectID> devices;
  for (const auto& [index, entry] : entries_) {
    // Found by a reader's own list before its info came: the held list is behind.
    if (!entry.snapshot) return std::nullopt;
    devices.push_back(entry.id);
  }
  return devices;
}

const SourceSnapshot* HeldSources::infoAt(uint32_t index) const {
  auto it = entries_.find(index);
  return it == entries_.end() || !it->second.snapshot ? nullptr : &*it->second.snapshot;
}

std::optional<AudioObjectID> HeldSources::idNamed(const std::string& name, const std::string& serial) const {
  for (const auto& [index, entry] : entries_)
    if (entry.snapshot && entry.snapshot->name == name && entry.snapshot->serial == serial &&
        !monitors_.contains(index))
      return ids_.idOf(index);
  return std::nullopt;
}

}  // namespace hushgate::pulse
