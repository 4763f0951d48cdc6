/*
 * Words who records from a microphone through the translator, so that every fixed phrase, down to
 * the fallback name, comes from a translated pattern.
 */
#include "control/recorder_text.h"

#include "control/control_texts.h"
#include "text/text_format.h"

namespace hushgate {

std::string describeRecorder(const DeviceUser& user, const Translator& translator) {
  std::string text = !user.name.empty() ? user.name : user.binary;
  if (text.empty()) text = translator.translate(control_texts::kAnApplication);
  if (user.pid != 0)
    text = formatText(translator.translate(control_texts::kWithProcessId), {text, std::to_string(user.pid)});
  // Wraps what is built so far, so the pid stays beside the application and not the device.
  if (!user.through.empty()) text = formatText(translator.translate(control_texts::kThrough), {text, user.through});
  return text;
}

std::string silenceLine(const std::string& microphone, const std::vector<DeviceUser>& listeners,
                        const Translator& translator) {
  std::string who;
  for (const DeviceUser& user : listeners) who += (who.empty() ? "" : ", ") + describeRecorder(user, translator);
  // Just one listener takes the singular; two are joined as "a, b" in the plural.
  return formatText(
      translator.translate(listeners.size() == 1 ? control_texts::kHearsSilence : control_texts::kHearSilence),
      {microphone, who});
}

}  // namespace hushgate
