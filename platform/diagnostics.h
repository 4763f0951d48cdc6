#pragma once

#include <cstdint>
#include <string>

namespace hushgate {

// What a diagnostic is about. The real platform files each area under a
// logging category of its own, off unless the user turns it on.
enum class DiagnosticArea { audio, tray, notifications, desktop, hotKeys, session, settings, control };

enum class DiagnosticLevel { debug, info, warning };

// Where diagnostics go; none (the start) drops them. The audio backend writes
// from its own thread, so a writer must be safe to call from any thread.
using DiagnosticWriter = void (*)(DiagnosticArea area, DiagnosticLevel level, const std::string& message);
void setDiagnosticWriter(DiagnosticWriter writer);

// A message is text, never a format: a device name in it comes out as it is.
void diagnose(DiagnosticArea area, DiagnosticLevel level, const std::string& message);

// A status of the audio calls as a reader of the journal can look it up: its
// four letters where it has them ('!obj'), else its number.
std::string statusText(int32_t status);

}  // namespace hushgate
