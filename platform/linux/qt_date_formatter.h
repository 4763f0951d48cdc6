#pragma once

#include <QCalendar>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/date_formatter.h"

namespace hushgate {

// A date formatter on the locale data Qt carries (CLDR's patterns, digits and
// names) in the user's locale for dates (LC_ALL, else LC_TIME, else LANG, else
// LC_MESSAGES; en_US's shapes when none is set, or for C and POSIX), with the
// calendar that locale counts years in where Qt has it (Persian, Buddhist), and
// the time zone of the C library (TZ or /etc/localtime). Locale and zone are
// read when the formatter is first used after a style change, as a freshly
// made formatter would see them. ICU is never touched: its data alone cost a
// tray program megabytes of memory.
//
// Styles: a short date is CLDR's short pattern, a full one Qt's long pattern
// (CLDR's full); long is that without the weekday, medium the same with
// abbreviated months. A short time is CLDR's, medium the same with seconds,
// long and full Qt's long pattern (with the zone). A date and a time are joined
// as the locale's language joins them.
class QtDateFormatter : public DateFormatter {
 public:
  void setDateStyle(DateFormatterStyle style) override;
  DateFormatterStyle dateStyle() const override { return dateStyle_; }
  void setTimeStyle(DateFormatterStyle style) override;
  DateFormatterStyle timeStyle() const override { return timeStyle_; }
  // Empty when both styles are None.
  std::string stringFromCurrentDate() override;
  // The same for any instant, in milliseconds since 1970.
  std::string stringFromDate(int64_t msecsSinceEpoch);

 private:
  struct Patterns {
    QLocale locale;
    std::optional<QCalendar> calendar;  // none: the Gregorian one
    bool buddhistYears = false;
    QString date;
    QString time;
    QString glue;
    bool timeFirst = false;
  };
  void close();
  const Patterns& patterns();
  QString format(const QDateTime& when);

  DateFormatterStyle dateStyle_ = DateFormatterStyle::None;
  DateFormatterStyle timeStyle_ = DateFormatterStyle::None;
  std::optional<Patterns> patterns_;  // made on first use after a style change
  // A text without a time reads the same all day: the last one is kept with the
  // bounds of its day, so the once-a-tick day check does not format anew.
  std::string dayText_;
  int64_t dayStart_ = 0;
  int64_t dayEnd_ = 0;
};

class QtDateFormatterFactory : public DateFormatterFactory {
 public:
  std::unique_ptr<DateFormatter> makeDateFormatter() override;
};

}  // namespace hushgate
