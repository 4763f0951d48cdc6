#pragma once

#include <pulse/def.h>
#include <pulse/introspect.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate::pulse {

// The capture streams of the server, as far as they tell whether an application
// records from a source and which. Filter and loopback streams have no client and
// never count; nor does a level meter's stream, which carries peaks, not sound.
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
    // The application behind the stream, from the client's properties that the
    // server copies into the stream's.
    DeviceUser user;
    friend bool operator==(const Output&, const Output&) = default;
  };

  static Output fromInfo(const pa_source_output_info& info);
  // An application recording: a client's stream that is not corked and not a meter.
  static bool records(const Output& output);
  // The applications recording from the source, one per client, in the order of
  // their first stream.
  static std::vector<DeviceUser> usersOf(const std::vector<Output>& outputs, uint32_t source);

  // Both return the sources whose running state or users may have changed.
  std::vector<uint32_t> update(uint32_t output, const Output& state);
  std::vector<uint32_t> remove(uint32_t output);
  void clear();

  bool inUse(uint32_t source) const;
  std::vector<DeviceUser> users(uint32_t source) const;

 private:
  std::map<uint32_t, Output> outputs_;
};

}  // namespace hushgate::pulse
