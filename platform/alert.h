#pragma once

#include <optional>
#include <string>

namespace hushgate {

// A text view placed in an alert: frame, text with one font size, and flags.
struct TextView {
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;
  double fontSize = 0;
  bool editable = true;
  bool drawsBackground = true;
};

struct Alert {
  std::string messageText;
  std::string informativeText;
  std::optional<TextView> accessoryView;
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  virtual double systemFontSize() const = 0;
  // Shows the alert with the system's single default button. The desktop
  // presenter returns once the alert is up and keeps it until the user
  // dismisses it, so the program never waits on a person; callers expect
  // nothing of the alert after the call.
  virtual void runModal(const Alert& alert) = 0;
};

}  // namespace hushgate
