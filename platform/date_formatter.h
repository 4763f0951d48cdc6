#pragma once

#include <memory>
#include <string>

namespace hushgate {

enum class DateFormatterStyle { None = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };

// Formats the current date in the user's locale, calendar and time zone.
class DateFormatter {
 public:
  virtual ~DateFormatter() = default;
  virtual void setDateStyle(DateFormatterStyle style) = 0;
  virtual DateFormatterStyle dateStyle() const = 0;
  virtual void setTimeStyle(DateFormatterStyle style) = 0;
  virtual DateFormatterStyle timeStyle() const = 0;
  virtual std::string stringFromCurrentDate() = 0;
};

class DateFormatterFactory {
 public:
  virtual ~DateFormatterFactory() = default;
  virtual std::unique_ptr<DateFormatter> makeDateFormatter() = 0;
};

}  // namespace hushgate
