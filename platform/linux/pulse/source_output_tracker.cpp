#include "platform/linux/pulse/source_output_tracker.h"

#include <pulse/def.h>

namespace hushgate::pulse {
namespace {

void addSource(std::vector<uint32_t>& sources, uint32_t source) {
  if (source == PA_INVALID_INDEX) return;
  for (uint32_t known : sources)
    if (known == source) return;
  sources.push_back(source);
}

}  // namespace

SourceOutputTracker::Output SourceOutputTracker::fromInfo(const pa_source_output_info& info) {
  return Output{info.source, info.client != PA_INVALID_INDEX, info.corked != 0};
}

bool SourceOutputTracker::records(const Output& output) {
  return output.hasClient && !output.corked && output.source != PA_INVALID_INDEX;
}

std::vector<uint32_t> SourceOutputTracker::update(uint32_t output, const Output& state) {
  std::vector<uint32_t> affected;
  auto [it, inserted] = outputs_.try_emplace(output, state);
  if (!inserted) {
    addSource(affected, it->second.source);
    it->second = state;
  }
  addSource(affected, state.source);
  return affected;
}

std::vector<uint32_t> SourceOutputTracker::remove(uint32_t output) {
  std::vector<uint32_t> affected;
  auto it = outputs_.find(output);
  if (it == outputs_.end()) return affected;
  addSource(affected, it->second.source);
  outputs_.erase(it);
  return affected;
}

void SourceOutputTracker::clear() { outputs_.clear(); }

bool SourceOutputTracker::inUse(uint32_t source) const {
  for (const auto& [index, output] : outputs_)
    if (output.source == source && records(output)) return true;
  return false;
}

}  // namespace hushgate::pulse
