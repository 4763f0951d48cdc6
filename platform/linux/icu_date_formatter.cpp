#include "platform/linux/icu_date_formatter.h"

#include <unicode/ucal.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <vector>

namespace hushgate {

namespace {

UDateFormatStyle icuStyle(DateFormatterStyle style) {
  switch (style) {
    case DateFormatterStyle::None:
      return UDAT_NONE;
    case DateFormatterStyle::Short:
      return UDAT_SHORT;
    case DateFormatterStyle::Medium:
      return UDAT_MEDIUM;
    case DateFormatterStyle::Long:
      return UDAT_LONG;
    case DateFormatterStyle::Full:
      return UDAT_FULL;
  }
  return UDAT_NONE;
}

// Dates follow LC_ALL, then LC_TIME, then LANG, as every POSIX program's do.
// ICU's own default follows LC_MESSAGES, the language of texts, which a
// desktop's region setting leaves alone; it stays the answer when none of the
// three is set. Empty means ICU's default.
std::string timeLocale() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    const std::string posix = value;
    if (posix == "C" || posix == "POSIX" || posix.starts_with("C.")) return "en_US_POSIX";
    // "de_DE.UTF-8" -> "de_DE", "ca_ES.UTF-8@valencia" -> "ca_ES_VALENCIA"
    char canonical[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_canonicalize(posix.c_str(), canonical, sizeof canonical, &status);
    if (U_FAILURE(status) || length >= static_cast<int32_t>(sizeof canonical)) return {};
    return canonical;
  }
  return {};
}

std::string toUtf8(const std::vector<UChar>& text, int32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8(nullptr, 0, &needed, text.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string utf8(static_cast<size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), needed, nullptr, text.data(), length, &status);
  // A string filled to capacity reports U_STRING_NOT_TERMINATED_WARNING, which is fine.
  if (U_FAILURE(status)) return {};
  return utf8;
}

// The first instant of the day `when` falls on and the first of the next, in the
// formatter's own calendar and zone; where the clock skips midnight, a day
// starts when the clock jumps. False where ICU cannot say.
bool dayBounds(const UDateFormat* format, UDate when, UDate& start, UDate& end) {
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* calendar = ucal_clone(udat_getCalendar(format), &status);
  if (U_FAILURE(status)) return false;
  ucal_setMillis(calendar, when, &status);
  ucal_set(calendar, UCAL_HOUR_OF_DAY, 0);
  ucal_set(calendar, UCAL_MINUTE, 0);
  ucal_set(calendar, UCAL_SECOND, 0);
  ucal_set(calendar, UCAL_MILLISECOND, 0);
  ucal_setAttribute(calendar, UCAL_SKIPPED_WALL_TIME, UCAL_WALLTIME_NEXT_VALID);
  start = ucal_getMillis(calendar, &status);
  ucal_add(calendar, UCAL_DATE, 1, &status);
  end = ucal_getMillis(calendar, &status);
  ucal_close(calendar);
  return U_SUCCESS(status) && start <= when && when < end;
}

}  // namespace

IcuDateFormatter::IcuDateFormatter() = default;

IcuDateFormatter::~IcuDateFormatter() { close(); }

void IcuDateFormatter::close() {
  if (format_ != nullptr) udat_close(format_);
  format_ = nullptr;
  dayText_.clear();
  dayStart_ = dayEnd_ = 0;
}

void IcuDateFormatter::setDateStyle(DateFormatterStyle style) {
  if (style == dateStyle_) return;
  dateStyle_ = style;
  close();
}

void IcuDateFormatter::setTimeStyle(DateFormatterStyle style) {
  if (style == timeStyle_) return;
  timeStyle_ = style;
  close();
}

std::string IcuDateFormatter::stringFromCurrentDate() { return stringFromDate(ucal_getNow()); }

std::string IcuDateFormatter::stringFromDate(UDate when) {
  // ICU has no pattern for "neither"; an empty text is what such a formatter gives.
  if (dateStyle_ == DateFormatterStyle::None && timeStyle_ == DateFormatterStyle::None) return {};
  const bool dateOnly = timeStyle_ == DateFormatterStyle::None;
  if (dateOnly && format_ != nullptr && dayStart_ <= when && when < dayEnd_) return dayText_;
  if (format_ == nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = timeLocale();
    // A null locale or zone means ICU's default.
    format_ = udat_open(icuStyle(timeStyle_), icuStyle(dateStyle_), locale.empty() ? nullptr : locale.c_str(), nullptr,
                        -1, nullptr, -1, &status);
    if (U_FAILURE(status)) {
      close();
      return {};
    }
  }
  std::vector<UChar> text(64);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = udat_format(format_, when, text.data(), static_cast<int32_t>(text.size()), nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    text.resize(static_cast<size_t>(length) + 1);
    status = U_ZERO_ERROR;
    length = udat_format(format_, when, text.data(), static_cast<int32_t>(text.size()), nullptr, &status);
  }
  if (U_FAILURE(status)) return {};
  std::string utf8 = toUtf8(text, length);
  if (dateOnly && dayBounds(format_, when, dayStart_, dayEnd_))
    dayText_ = utf8;
  else
    dayStart_ = dayEnd_ = 0;
  return utf8;
}

std::unique_ptr<DateFormatter> IcuDateFormatterFactory::makeDateFormatter() {
  return std::make_unique<IcuDateFormatter>();
}

}  // namespace hushgate
