#pragma once

#include "platform/ui_text.h"

// The lines of the status icon's tool tip, one per microphone in use.
namespace hushgate::control_texts {

// TRANSLATORS: tool tip line; %@ is the microphone's name.
inline constexpr UiText kInUse = uiText("%@ — in use");
// TRANSLATORS: tool tip line; the first %@ is the microphone's name, the second
// the applications that use it.
inline constexpr UiText kInUseBy = uiText("%@ — in use by %@");

}  // namespace hushgate::control_texts
