/*
 * Builds the English wording for who uses a locked microphone, wrapping a base name step by step
 * and joining several users into one line.
 */
#include "control/listener_text.h"

#include "app/text_format.h"

namespace hushgate {

std::string describeListener(const DeviceUser& user) {
  std::string text = !user.name.empty() ? user.name : user.binary;
  if (text.empty()) text = "an application";
  // A pid of 0 counts as unknown and leaves the parenthesis out.
  if (user.pid != 0) text = formatText("%@ (pid %@)", {text, std::to_string(user.pid)});
  if (!user.through.empty()) text = formatText("%@ through %@", {text, user.through});
  return text;
}

std::string silenceLine(const std::string& microphone, const std::vector<DeviceUser>& listeners) {
  std::string who;
  for (const DeviceUser& user : listeners) who += (who.empty() ? "" : ", ") + describeListener(user);
  return formatText(listeners.size() == 1 ? "%@: locked; %@ hears silence" : "%@: locked; %@ hear silence",
                    {microphone, who});
}

}  // namespace hushgate
