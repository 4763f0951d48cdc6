#pragma once

#include "platform/ui_text.h"

// What the user is told when the settings file cannot be read or saved.
namespace hushgate::settings_texts {

// TRANSLATORS: notification and log entry: a change of a setting (or of a
// microphone's lock) could not be written to the settings file.
inline constexpr UiText kNotSaved = uiText("Hushgate could not save its settings");
// TRANSLATORS: the text of that notification; the first %@ is why (as the
// system says it, "No space left on device"), the second the settings file's path.
inline constexpr UiText kNotSavedDetails = uiText("%@ (%@)");
// TRANSLATORS: notification and log entry: the settings file could not be read at start.
inline constexpr UiText kNotRead = uiText("Hushgate could not read its settings");
// TRANSLATORS: the text of that notification, the same as the console line; the
// first %@ is the settings file's path, the second why it cannot be read.
inline constexpr UiText kNotReadDetails = uiText(
    "Hushgate: the settings file %@ cannot be read right now (%@); this run keeps its settings in memory and "
    "leaves the file as it is");

}  // namespace hushgate::settings_texts
