#pragma once

#include <pulse/proplist.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/audio_hardware.h"

namespace hushgate::pulse {

// What a stream or a client says of the application behind it.
struct ApplicationProperties {
  std::string name;       // application.name
  std::string processId;  // application.process.id, as the text the client sent
  std::string binary;     // application.process.binary

  static ApplicationProperties of(const pa_proplist* properties);
  bool empty() const { return name.empty() && processId.empty() && binary.empty(); }
  friend bool operator==(const ApplicationProperties&, const ApplicationProperties&) = default;
};

// What the process table tells of a process of the user's own.
struct ProcessFacts {
  std::string argv0;   // the base name of its first argument
  std::string binary;  // the base name of its executable
  friend bool operator==(const ProcessFacts&, const ProcessFacts&) = default;
};

// The facts of the process with the pid, absent when there is none or it is
// someone else's.
using ProcessLookup = std::function<std::optional<ProcessFacts>(uint32_t pid)>;

// An application name that names a library or a plug-in the program records
// through ("Lavf59.27.100", "ALSA plug-in [aplay]"), not the program.
bool namesALibrary(const std::string& name);

// Who a recording stream is, from the stream's own properties and its client's:
// pipewire-pulse gives a stream of a native PipeWire client no application
// properties at all, only its client carries them. The pid and the binary come
// from the first of the two that has them; the name is the first application
// name that is not a library's, else the program's own name.
DeviceUser identifyUser(const ApplicationProperties& stream, const ApplicationProperties& client,
                        const ProcessLookup& lookup);

}  // namespace hushgate::pulse
