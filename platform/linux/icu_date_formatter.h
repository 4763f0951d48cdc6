#pragma once

#include <unicode/udat.h>

#include <memory>
#include <string>

#include "platform/date_formatter.h"

namespace hushgate {

// A date formatter on ICU in the user's locale for dates (LC_ALL, else
// LC_TIME, else LANG; ICU's default locale when none is set), with that
// locale's own calendar, and ICU's default time zone (TZ or /etc/localtime).
// Locale and zone are read when the formatter is first used after a style
// change, as a freshly made formatter would see them.
class IcuDateFormatter : public DateFormatter {
 public:
  IcuDateFormatter();
  ~IcuDateFormatter() override;
  IcuDateFormatter(const IcuDateFormatter&) = delete;
  IcuDateFormatter& operator=(const IcuDateFormatter&) = delete;

  void setDateStyle(DateFormatterStyle style) override;
  DateFormatterStyle dateStyle() const override { return dateStyle_; }
  void setTimeStyle(DateFormatterStyle style) override;
  DateFormatterStyle timeStyle() const override { return timeStyle_; }
  // Empty when both styles are None, or when ICU cannot format.
  std::string stringFromCurrentDate() override;
  // The same for any instant, in milliseconds since 1970 (ICU's UDate).
  std::string stringFromDate(UDate when);

 private:
  void close();

  DateFormatterStyle dateStyle_ = DateFormatterStyle::None;
  DateFormatterStyle timeStyle_ = DateFormatterStyle::None;
  UDateFormat* format_ = nullptr;  // opened on first use after a style change
  // A text without a time reads the same all day: the last one is kept with the
  // bounds of its day, so the once-a-tick day check does not format anew.
  std::string dayText_;
  UDate dayStart_ = 0;
  UDate dayEnd_ = 0;
};

class IcuDateFormatterFactory : public DateFormatterFactory {
 public:
  std::unique_ptr<DateFormatter> makeDateFormatter() override;
};

}  // namespace hushgate
