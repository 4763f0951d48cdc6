#pragma once

#include "platform/ui_text.h"

// The lines of the status icon's tool tip, one per microphone in use, and how
// an outside unlock names who asked for it.
namespace hushgate::control_texts {

// TRANSLATORS: tool tip line; %@ is the microphone's name.
inline constexpr UiText kInUse = uiText("%@ — in use");
// TRANSLATORS: tool tip line; the first %@ is the microphone's name, the second
// the applications that use it.
inline constexpr UiText kInUseBy = uiText("%@ — in use by %@");

// TRANSLATORS: the body of an unlock asked for over the bus; %@ is who asked,
// such as "firefox (pid 4242)".
inline constexpr UiText kAskedFor = uiText("Asked for by %@");
// TRANSLATORS: who asked, when the bus could tell neither name nor process id.
inline constexpr UiText kUnknownProgram = uiText("an unknown program");
// TRANSLATORS: who asked, by process id; %@ is the number.
inline constexpr UiText kProcessId = uiText("pid %@");

// TRANSLATORS: stands for a recorder that gave no name of its own.
inline constexpr UiText kAnApplication = uiText("an application");
// TRANSLATORS: the first %@ is an application's name, the second its process id.
inline constexpr UiText kWithProcessId = uiText("%@ (pid %@)");
// TRANSLATORS: an application, then the program it records through (a sound server's bridge, say).
inline constexpr UiText kThrough = uiText("%@ through %@");
// TRANSLATORS: tool tip line; the first %@ is a locked microphone, the second the one application that records
// from it and hears nothing.
inline constexpr UiText kHearsSilence = uiText("%@: locked; %@ hears silence");
// TRANSLATORS: the same with several applications.
inline constexpr UiText kHearSilence = uiText("%@: locked; %@ hear silence");
// TRANSLATORS: tool tip line and hushgatectl status line; %@ is a locked microphone that the push-to-talk
// keys, held down, keep open: whoever records from it hears it.
inline constexpr UiText kOpenWhileHeld = uiText("%@: open while push-to-talk is held");

// TRANSLATORS: tool tip line; the first %@ is a microphone whose volume is held,
// the second the level, as in "60%".
inline constexpr UiText kLevelHeldAt = uiText("%@ — level held at %@");

}  // namespace hushgate::control_texts
