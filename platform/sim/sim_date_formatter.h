#pragma once

#include <ctime>
#include <string>

#include "platform/date_formatter.h"
#include "platform/sim/call_record.h"
#include "platform/sim/manual_clock.h"

namespace hushgate::sim {

// Formats the manual clock's local date as English (United States) does, in a
// zone of UTC: Short date "12/18/26", Medium "Dec 18, 2026", Long "December 18,
// 2026", Full "Friday, December 18, 2026"; Short time "10:00 AM", Medium
// "10:00:00 AM", Long "10:00:00 AM UTC", Full "10:00:00 AM Coordinated Universal
// Time"; date and time joined by ", " (" at " after a Long or Full date); None
// leaves its half out. A plain space stands before AM/PM.
class SimDateFormatter : public DateFormatter {
 public:
  SimDateFormatter(const ManualClock& clock, CallRecord& record) : clock_(clock), record_(record) {}

  void setDateStyle(DateFormatterStyle style) override;
  DateFormatterStyle dateStyle() const override { return dateStyle_; }
  void setTimeStyle(DateFormatterStyle style) override;
  DateFormatterStyle timeStyle() const override { return timeStyle_; }
  std::string stringFromCurrentDate() override;

  static std::string format(const std::tm& local, DateFormatterStyle dateStyle, DateFormatterStyle timeStyle);

 private:
  const ManualClock& clock_;
  CallRecord& record_;
  DateFormatterStyle dateStyle_ = DateFormatterStyle::None;
  DateFormatterStyle timeStyle_ = DateFormatterStyle::None;
};

}  // namespace hushgate::sim
