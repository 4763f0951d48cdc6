#include "platform/linux/pulse/source_output_tracker.h"

#include <pulse/proplist.h>

#include <charconv>
#include <cstring>
#include <string>

namespace hushgate::pulse {
namespace {

void addSource(std::vector<uint32_t>& sources, uint32_t source) {
  if (source == PA_INVALID_INDEX) return;
  for (uint32_t known : sources)
    if (known == source) return;
  sources.push_back(source);
}

std::string property(const pa_proplist* properties, const char* key) {
  if (properties == nullptr) return {};
  const char* value = pa_proplist_gets(properties, key);
  return value != nullptr ? value : std::string();
}

uint32_t processId(const std::string& text) {
  uint32_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return error == std::errc() && end == text.data() + text.size() ? pid : 0;
}

// PulseAudio names a meter's resampler "peaks"; pipewire-pulse reports its own
// resampler there and marks the stream with a property instead.
bool isPeakDetect(const pa_source_output_info& info) {
  if (info.resample_method != nullptr && std::strcmp(info.resample_method, "peaks") == 0) return true;
  return property(info.proplist, "resample.peaks") == "true";
}

}  // namespace

SourceOutputTracker::Output SourceOutputTracker::fromInfo(const pa_source_output_info& info) {
  Output output;
  output.source = info.source;
  output.hasClient = info.client != PA_INVALID_INDEX;
  output.corked = info.corked != 0;
  output.peakDetect = isPeakDetect(info);
  output.client = info.client;
  output.user.name = property(info.proplist, PA_PROP_APPLICATION_NAME);
  output.user.pid = processId(property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID));
  output.user.binary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
  return output;
}

bool SourceOutputTracker::records(const Output& output) {
  return output.hasClient && !output.corked && !output.peakDetect && output.source != PA_INVALID_INDEX;
}

std::vector<DeviceUser> SourceOutputTracker::usersOf(const std::vector<Output>& outputs, uint32_t source) {
  std::vector<DeviceUser> users;
  std::vector<uint32_t> clients;
  for (const Output& output : outputs) {
    if (output.source != source || !records(output)) continue;
    bool seen = false;
    for (uint32_t client : clients) seen = seen || (client == output.client && client != PA_INVALID_INDEX);
    if (seen) continue;
    clients.push_back(output.client);
    users.push_back(output.user);
  }
  return users;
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

std::vector<DeviceUser> SourceOutputTracker::users(uint32_t source) const {
  std::vector<Output> outputs;
  outputs.reserve(outputs_.size());
  for (const auto& [index, output] : outputs_) outputs.push_back(output);
  return usersOf(outputs, source);
}

}  // namespace hushgate::pulse
