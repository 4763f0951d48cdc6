#include "platform/linux/pulse/source_output_tracker.h"

#include <pulse/proplist.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/linux/pulse/process_facts.h"

namespace hushgate::pulse {
namespace {

// A chain of derived sources longer than this is a loop the server should not
// have let happen.
constexpr int kMaxDerivation = 8;

void addSource(std::vector<uint32_t>& sources, uint32_t source) {
  if (source == PA_INVALID_INDEX) return;
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
}

// PulseAudio names a meter's resampler "peaks"; pipewire-pulse reports its own
// resampler there and marks the stream with a property instead.
bool isPeakDetect(const pa_source_output_info& info) {
  if (info.resample_method != nullptr && std::strcmp(info.resample_method, "peaks") == 0) return true;
  const char* peaks = info.proplist != nullptr ? pa_proplist_gets(info.proplist, "resample.peaks") : nullptr;
  return peaks != nullptr && std::strcmp(peaks, "true") == 0;
}

}  // namespace

SourceOutputTracker::SourceOutputTracker(SourceLookup sources, ProcessLookup processes)
    : sources_(std::move(sources)), processes_(processes ? std::move(processes) : ProcessLookup(&ownProcessFacts)) {}

SourceOutputTracker::Output SourceOutputTracker::fromInfo(const pa_source_output_info& info) {
  Output output;
  output.source = info.source;
  output.hasClient = info.client != PA_INVALID_INDEX;
  output.corked = info.corked != 0;
  output.peakDetect = isPeakDetect(info);
  output.client = info.client;
  output.ownerModule = info.owner_module;
  output.index = info.index;
  output.application = ApplicationProperties::of(info.proplist);
  return output;
}

bool SourceOutputTracker::records(const Output& output) {
  return output.hasClient && !output.corked && !output.peakDetect && output.source != PA_INVALID_INDEX;
}

DeviceUser SourceOutputTracker::identify(const Output& output) const {
  auto client = clients_.find(output.client);
  return identifyUser(output.application, client != clients_.end() ? client->second : ApplicationProperties{},
                      processes_);
}

std::optional<uint32_t> SourceOutputTracker::masterOf(const std::vector<Output>& outputs, uint32_t source) const {
  if (!sources_) return std::nullopt;
  const std::optional<SourceOrigin> origin = sources_(source);
  if (!origin || origin->ownerModule == PA_INVALID_INDEX) return std::nullopt;
  for (const Output& output : outputs)
    if (!output.hasClient && output.ownerModule == origin->ownerModule && output.source != source &&
        output.source != PA_INVALID_INDEX)
      return output.source;
  return std::nullopt;
}

std::vector<uint32_t> SourceOutputTracker::chain(const std::vector<Output>& outputs, uint32_t source) const {
  std::vector<uint32_t> sources{source};
  for (int depth = 0; depth < kMaxDerivation; ++depth) {
    const std::optional<uint32_t> master = masterOf(outputs, sources.back());
    if (!master || std::find(sources.begin(), sources.end(), *master) != sources.end()) break;
    sources.push_back(*master);
  }
  return sources;
}

bool SourceOutputTracker::inUse(const std::vector<Output>& outputs, uint32_t source) const {
  for (const Output& output : outputs) {
    if (!records(output)) continue;
    const std::vector<uint32_t> sources = chain(outputs, output.source);
    if (std::find(sources.begin(), sources.end(), source) != sources.end()) return true;
  }
  return false;
}

std::vector<DeviceUser> SourceOutputTracker::usersOf(std::vector<Output> outputs, uint32_t source) const {
  // A stream the tracker holds keeps the identity it was given when it came, so
  // that a process ending does not rename it on its way out.
  for (Output& output : outputs) {
    auto held = outputs_.find(output.index);
    if (held != outputs_.end() && held->second.client == output.client &&
        held->second.application == output.application)
      output.user = held->second.user;
    else
      output.user = identify(output);
  }
  std::vector<DeviceUser> users;
  std::vector<uint32_t> clients;
  for (const Output& output : outputs) {
    if (!records(output)) continue;
    const std::vector<uint32_t> sources = chain(outputs, output.source);
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) continue;
    if (output.client != PA_INVALID_INDEX && std::find(clients.begin(), clients.end(), output.client) != clients.end())
      continue;
    clients.push_back(output.client);
    DeviceUser user = output.user;
    if (output.source != source && sources_)
      if (const std::optional<SourceOrigin> origin = sources_(output.source)) user.through = origin->description;
    users.push_back(std::move(user));
  }
  return users;
}

std::vector<SourceOutputTracker::Output> SourceOutputTracker::held() const {
  std::vector<Output> outputs;
  outputs.reserve(outputs_.size());
  for (const auto& [index, output] : outputs_) outputs.push_back(output);
  return outputs;
}

void SourceOutputTracker::addWithMasters(std::vector<uint32_t>& sources, uint32_t source) const {
  if (source == PA_INVALID_INDEX) return;
  for (uint32_t each : chain(held(), source)) addSource(sources, each);
}

std::vector<uint32_t> SourceOutputTracker::update(uint32_t output, Output state) {
  std::vector<uint32_t> affected;
  state.index = output;
  state.user = identify(state);
  auto [it, inserted] = outputs_.try_emplace(output, state);
  if (!inserted) {
    addWithMasters(affected, it->second.source);
    it->second = std::move(state);
  }
  addWithMasters(affected, it->second.source);
  return affected;
}

std::vector<uint32_t> SourceOutputTracker::remove(uint32_t output) {
  std::vector<uint32_t> affected;
  auto it = outputs_.find(output);
  if (it == outputs_.end()) return affected;
  addWithMasters(affected, it->second.source);
  outputs_.erase(it);
  return affected;
}

std::vector<uint32_t> SourceOutputTracker::clientChanged(uint32_t client, const ApplicationProperties& application) {
  std::vector<uint32_t> affected;
  clients_[client] = application;
  for (auto& [index, output] : outputs_) {
    if (output.client != client) continue;
    DeviceUser user = identify(output);
    if (user == output.user) continue;
    output.user = std::move(user);
    addWithMasters(affected, output.source);
  }
  return affected;
}

void SourceOutputTracker::clear() {
  outputs_.clear();
  clients_.clear();
}

bool SourceOutputTracker::inUse(uint32_t source) const { return inUse(held(), source); }

std::vector<DeviceUser> SourceOutputTracker::users(uint32_t source) const { return usersOf(held(), source); }

}  // namespace hushgate::pulse
