#pragma once

#include <string>
#include <vector>

#include "platform/diagnostics.h"

namespace hushgate::test {

struct Diagnostic {
  DiagnosticArea area;
  DiagnosticLevel level;
  std::string message;
};

// The diagnostics written while it lives; the logic writes them on the main
// thread, the only one these tests have.
class DiagnosticRecorder {
 public:
  DiagnosticRecorder() {
    written().clear();
    setDiagnosticWriter([](DiagnosticArea area, DiagnosticLevel level, const std::string& message) {
      written().push_back({area, level, message});
    });
  }
  ~DiagnosticRecorder() { setDiagnosticWriter(nullptr); }
  DiagnosticRecorder(const DiagnosticRecorder&) = delete;
  DiagnosticRecorder& operator=(const DiagnosticRecorder&) = delete;

  static std::vector<Diagnostic>& written() {
    static std::vector<Diagnostic> diagnostics;
    return diagnostics;
  }
  // How many of `area` at `level` contain `part`.
  int count(DiagnosticArea area, DiagnosticLevel level, const std::string& part) const {
    int n = 0;
    for (const Diagnostic& d : written())
      n += d.area == area && d.level == level && d.message.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

}  // namespace hushgate::test
