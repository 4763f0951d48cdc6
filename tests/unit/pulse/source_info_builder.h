/*
 * Builds a pa_source_info step by step and turns it into a SourceSnapshot, so tests can describe a
 * source in one chained expression. The constructor sets up a plain two-channel input at full
 * volume, the setters each replace one aspect of it, and snapshot() converts whatever is set at
 * that moment. The info holds raw pointers into the builder's own vectors, so the setters return a
 * reference and the builder is not to be copied once ports() has run.
 */
#pragma once

// A pa_source_info as the server hands it out, for the tests of the pure parts
// of the audio backend: no server.
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/volume.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {

inline constexpr uint32_t kInput = kAudioObjectPropertyScopeInput;
inline constexpr uint32_t kOutput = kAudioObjectPropertyScopeOutput;
inline constexpr uint32_t kGlobal = kAudioObjectPropertyScopeGlobal;

class InfoBuilder {
 public:
  InfoBuilder() {
    info_.index = 7;
    info_.name = "alsa_input.usb-mic";
    info_.description = "USB Mic";
    // The zeroed struct would name sink 0 here and make the source look like a monitor.
    info_.monitor_of_sink = PA_INVALID_INDEX;
    volumes({PA_VOLUME_NORM, PA_VOLUME_NORM});
  }
  InfoBuilder& ports(std::vector<std::pair<std::string, std::string>> ports, int active) {
    portStrings_ = std::move(ports);
    // Sized in one go, after the strings have moved in: the pointers taken below would dangle if
    // either vector grew later.
    portInfos_.assign(portStrings_.size(), pa_source_port_info{});
    portPointers_.clear();
    for (size_t i = 0; i < portStrings_.size(); ++i) {
      portInfos_[i].name = portStrings_[i].first.c_str();
      portInfos_[i].description = portStrings_[i].second.c_str();
      portPointers_.push_back(&portInfos_[i]);
    }
    // PulseAudio ends its port array with a null pointer, which n_ports does not count.
    portPointers_.push_back(nullptr);
    info_.ports = portPointers_.data();
    info_.n_ports = static_cast<uint32_t>(portStrings_.size());
    // A copy of the active port, as a server that does not point into its own array would give.
    if (active >= 0) {
      activeCopy_ = portInfos_[static_cast<size_t>(active)];
      info_.active_port = &activeCopy_;
    } else {
      info_.active_port = nullptr;
    }
    return *this;
  }
  InfoBuilder& volumes(std::vector<pa_volume_t> raw) {
    // Only the first channels entries count, so volumes({}) means no volume although old values
    // remain. The array has room for PA_CHANNELS_MAX entries.
    info_.volume.channels = static_cast<uint8_t>(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) info_.volume.values[i] = raw[i];
    return *this;
  }
  InfoBuilder& mute(bool on) {
    info_.mute = on ? 1 : 0;
    return *this;
  }
  InfoBuilder& description(const char* text) {
    info_.description = text;
    return *this;
  }
  InfoBuilder& monitorOf(uint32_t sink) {
    info_.monitor_of_sink = sink;
    return *this;
  }
  SourceSnapshot snapshot() const { return SourceSnapshot::fromInfo(info_); }

 private:
  pa_source_info info_{};
  std::vector<std::pair<std::string, std::string>> portStrings_;
  std::vector<pa_source_port_info> portInfos_;
  std::vector<pa_source_port_info*> portPointers_;
  pa_source_port_info activeCopy_{};
};

inline const std::vector<std::pair<std::string, std::string>> kTwoPorts{{"analog-input-mic", "Microphone"},
                                                                        {"analog-input-linein", "Line In"}};

}  // namespace hushgate::pulse
