#include "platform/linux/pulse/source_id_map.h"

#include <atomic>
#include <limits>

namespace hushgate::pulse {
namespace {

std::atomic<AudioObjectID> nextId{SourceIdMap::kFirstId};

}  // namespace

std::string SourceIdMap::identity(const std::string& name, const std::string& serial) {
  std::string text = name;
  text.push_back('\0');
  text += serial;
  return text;
}

std::optional<SourceIdMap::Assigned> SourceIdMap::assign(uint32_t index, const std::string& identity) {
  Assigned assigned;
  if (auto it = byIndex_.find(index); it != byIndex_.end()) {
    if (it->second.identity == identity) return Assigned{it->second.id, std::nullopt};
    assigned.replaced = retire(index);
  }
  AudioObjectID id = nextId.load();
  do {
    if (id == std::numeric_limits<AudioObjectID>::max()) return std::nullopt;
  } while (!nextId.compare_exchange_weak(id, id + 1));
  assigned.id = id;
  byIndex_.emplace(index, Current{assigned.id, identity});
  byId_.emplace(assigned.id, index);
  return assigned;
}

std::optional<AudioObjectID> SourceIdMap::retire(uint32_t index) {
  auto it = byIndex_.find(index);
  if (it == byIndex_.end()) return std::nullopt;
  const AudioObjectID id = it->second.id;
  byId_.erase(id);
  byIndex_.erase(it);
  return id;
}

std::vector<AudioObjectID> SourceIdMap::retireAll() {
  std::vector<AudioObjectID> retired;
  for (const auto& [index, current] : byIndex_) retired.push_back(current.id);
  byIndex_.clear();
  byId_.clear();
  return retired;
}

std::optional<AudioObjectID> SourceIdMap::idOf(uint32_t index) const {
  auto it = byIndex_.find(index);
  if (it == byIndex_.end()) return std::nullopt;
  return it->second.id;
}

std::optional<uint32_t> SourceIdMap::indexOf(AudioObjectID id) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return it->second;
}

bool SourceIdMap::sameObject(AudioObjectID id, const std::string& identity) const {
  const std::optional<uint32_t> index = indexOf(id);
  return index && byIndex_.at(*index).identity == identity;
}

}  // namespace hushgate::pulse
