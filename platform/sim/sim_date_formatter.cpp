#include "platform/sim/sim_date_formatter.h"

namespace hushgate::sim {

namespace {

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::string datePart(const std::tm& local, DateFormatterStyle style) {
  int year = local.tm_year + 1900;
  std::string month = kMonths[local.tm_mon];
  std::string day = std::to_string(local.tm_mday);
  switch (style) {
    case DateFormatterStyle::None:
      return "";
    case DateFormatterStyle::Short:
      return std::to_string(local.tm_mon + 1) + "/" + day + "/" + twoDigits(year % 100);
    case DateFormatterStyle::Medium:
      return month.substr(0, 3) + " " + day + ", " + std::to_string(year);
    case DateFormatterStyle::Long:
      return month + " " + day + ", " + std::to_string(year);
    case DateFormatterStyle::Full:
      return std::string(kWeekdays[local.tm_wday]) + ", " + month + " " + day + ", " + std::to_string(year);
  }
  return "";
}

std::string timePart(const std::tm& local, DateFormatterStyle style) {
  if (style == DateFormatterStyle::None) return "";
  int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  std::string text = std::to_string(hour) + ":" + twoDigits(local.tm_min);
  if (style != DateFormatterStyle::Short) text += ":" + twoDigits(local.tm_sec);
  text += local.tm_hour < 12 ? " AM" : " PM";
  if (style == DateFormatterStyle::Long) text += " UTC";
  if (style == DateFormatterStyle::Full) text += " Coordinated Universal Time";
  return text;
}

}  // namespace

void SimDateFormatter::setDateStyle(DateFormatterStyle style) {
  record_.append("dateFormatter.setDateStyle " + std::to_string(static_cast<int>(style)));
  dateStyle_ = style;
}

void SimDateFormatter::setTimeStyle(DateFormatterStyle style) {
  record_.append("dateFormatter.setTimeStyle " + std::to_string(static_cast<int>(style)));
  timeStyle_ = style;
}

std::string SimDateFormatter::stringFromCurrentDate() {
  record_.append("dateFormatter.stringFromCurrentDate");
  return format(clock_.localTime(), dateStyle_, timeStyle_);
}

std::string SimDateFormatter::format(const std::tm& local, DateFormatterStyle dateStyle, DateFormatterStyle timeStyle) {
  std::string date = datePart(local, dateStyle);
  std::string time = timePart(local, timeStyle);
  if (date.empty() || time.empty()) return date + time;
  bool longDate = dateStyle == DateFormatterStyle::Long || dateStyle == DateFormatterStyle::Full;
  return date + (longDate ? " at " : ", ") + time;
}

}  // namespace hushgate::sim
