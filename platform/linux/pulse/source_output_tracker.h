#pragma once

#include <pulse/introspect.h>

#include <cstdint>
#include <map>
#include <vector>

namespace hushgate::pulse {

// The capture streams of the server, as far as they tell whether an application
// records from a source. Filter and loopback streams have no client and never count.
class SourceOutputTracker {
 public:
  struct Output {
    uint32_t source = 0;  // PA_INVALID_INDEX while the server has not named it yet
    bool hasClient = false;
    bool corked = false;
    friend bool operator==(const Output&, const Output&) = default;
  };

  static Output fromInfo(const pa_source_output_info& info);
  // An application recording: a client's stream that is not corked.
  static bool records(const Output& output);

  // Both return the sources whose running state may have changed.
  std::vector<uint32_t> update(uint32_t output, const Output& state);
  std::vector<uint32_t> remove(uint32_t output);
  void clear();

  bool inUse(uint32_t source) const;

 private:
  std::map<uint32_t, Output> outputs_;
};

}  // namespace hushgate::pulse
