#include "platform/diagnostics.h"

#include <atomic>

#include "platform/four_char_code.h"

namespace hushgate {
namespace {

std::atomic<DiagnosticWriter> currentWriter{nullptr};

}  // namespace

void setDiagnosticWriter(DiagnosticWriter writer) { currentWriter.store(writer); }

void diagnose(DiagnosticArea area, DiagnosticLevel level, const std::string& message) {
  if (DiagnosticWriter writer = currentWriter.load()) writer(area, level, message);
}

std::string statusText(int32_t status) {
  const std::string letters = fourCharCodeText(static_cast<uint32_t>(status));
  bool printable = true;
  for (const char c : letters) printable = printable && c >= 0x21 && c <= 0x7e;
  if (printable) return "'" + letters + "'";
  return std::to_string(status);
}

}  // namespace hushgate
