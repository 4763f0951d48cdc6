#include "platform/linux/pulse/application_identity.h"

#include <charconv>
#include <string_view>

namespace hushgate::pulse {
namespace {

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

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

ApplicationProperties ApplicationProperties::of(const pa_proplist* properties) {
  return {property(properties, PA_PROP_APPLICATION_NAME), property(properties, PA_PROP_APPLICATION_PROCESS_ID),
          property(properties, PA_PROP_APPLICATION_PROCESS_BINARY)};
}

bool namesALibrary(const std::string& name) {
  // libavformat names every client after itself and its version.
  if (startsWith(name, "Lavf") && name.size() > 4 && name[4] >= '0' && name[4] <= '9') return true;
  // The ALSA plug-in of libpulse, with the program's binary in brackets.
  return startsWith(name, "ALSA plug-in [");
}

DeviceUser identifyUser(const ApplicationProperties& stream, const ApplicationProperties& client,
                        const ProcessLookup& lookup) {
  // The pid and the binary from one source, so that they name the same process.
  const ApplicationProperties& process = processId(stream.processId) != 0 ? stream : client;
  DeviceUser user;
  user.pid = processId(process.processId);
  user.binary = !process.binary.empty() ? process.binary : (!stream.binary.empty() ? stream.binary : client.binary);
  std::optional<ProcessFacts> facts;
  if (user.pid != 0 && lookup) facts = lookup(user.pid);
  if (user.binary.empty() && facts) user.binary = facts->binary;

  for (const std::string* name : {&stream.name, &client.name})
    if (!name->empty() && !namesALibrary(*name)) {
      user.name = *name;
      return user;
    }
  // The name the program was started by ("arecord" runs the binary "aplay").
  if (facts && !facts->argv0.empty())
    user.name = facts->argv0;
  else if (!user.binary.empty())
    user.name = user.binary;
  else
    user.name = !stream.name.empty() ? stream.name : client.name;
  return user;
}

}  // namespace hushgate::pulse
