#pragma once

#include <pulse/def.h>
#include <pulse/introspect.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/application_identity.h"

namespace hushgate::pulse {

// The capture streams of the server, as far as they tell whether an application
// records from a source and which. Filter and loopback streams have no client and
// never count; nor does a level meter's stream, which carries peaks, not sound.
//
// A source a module derives from another (a remapped source) has its module's
// filter stream on that other source, its master: an application recording from
// the derived source records from the master too, and counts as its user.
class SourceOutputTracker {
 public:
  struct Output {
    Output() = default;
    Output(uint32_t source, bool hasClient, bool corked) : source(source), hasClient(hasClient), corked(corked) {}

    uint32_t source = 0;  // PA_INVALID_INDEX while the server has not named it yet
    bool hasClient = false;
    bool corked = false;
    bool peakDetect = false;
    uint32_t client = PA_INVALID_INDEX;
    uint32_t ownerModule = PA_INVALID_INDEX;
    uint32_t index = PA_INVALID_INDEX;
    // What the stream says of its application.
    ApplicationProperties application;
    // Who it is, from the stream, its client and the process; filled in by the tracker.
    DeviceUser user;
    friend bool operator==(const Output&, const Output&) = default;
  };

  // What the tracker needs to know of a source to find its master.
  struct SourceOrigin {
    uint32_t ownerModule = PA_INVALID_INDEX;
    std::string description;
  };
  using SourceLookup = std::function<std::optional<SourceOrigin>(uint32_t source)>;

  explicit SourceOutputTracker(SourceLookup sources = {}, ProcessLookup processes = {});

  static Output fromInfo(const pa_source_output_info& info);
  // An application recording: a client's stream that is not corked and not a meter.
  static bool records(const Output& output);

  // The same questions over a list the server gave in one answer, with the
  // clients and sources known here.
  bool inUse(const std::vector<Output>& outputs, uint32_t source) const;
  // The applications recording from the source or a source derived from it, one
  // per client, in the order of their streams.
  std::vector<DeviceUser> usersOf(std::vector<Output> outputs, uint32_t source) const;

  // These return the sources whose running state or users may have changed.
  std::vector<uint32_t> update(uint32_t output, Output state);
  std::vector<uint32_t> remove(uint32_t output);
  std::vector<uint32_t> clientChanged(uint32_t client, const ApplicationProperties& application);
  void clientRemoved(uint32_t client) { clients_.erase(client); }
  bool knowsClient(uint32_t client) const { return clients_.contains(client); }
  void clear();

  bool inUse(uint32_t source) const;
  std::vector<DeviceUser> users(uint32_t source) const;

 private:
  std::vector<Output> held() const;
  DeviceUser identify(const Output& output) const;
  // The source the derived source takes its sound from, by the filter stream of
  // the module that made it.
  std::optional<uint32_t> masterOf(const std::vector<Output>& outputs, uint32_t source) const;
  // The source itself and every source it is derived from, nearest first.
  std::vector<uint32_t> chain(const std::vector<Output>& outputs, uint32_t source) const;
  void addWithMasters(std::vector<uint32_t>& sources, uint32_t source) const;

  SourceLookup sources_;
  ProcessLookup processes_;
  std::map<uint32_t, Output> outputs_;
  std::map<uint32_t, ApplicationProperties> clients_;
};

}  // namespace hushgate::pulse
