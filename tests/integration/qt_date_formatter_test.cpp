// The date formatter against the locale data Qt carries: the styles the event
// log uses, in a few locales and zones, with the log's promise that an entry
// made today begins with today's day text; and, for the languages the program
// is translated into and a few more, the same texts ICU's formatter gives.

#include "platform/linux/qt_date_formatter.h"

#include <gtest/gtest.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace hushgate {
namespace {

using Style = DateFormatterStyle;

const char* const kLocaleVariables[] = {"LC_ALL", "LC_TIME", "LANG", "LC_MESSAGES", "TZ"};

// Sets the locale for dates (LC_TIME) and the time zone (TZ) for one test,
// with none of the other locale variables set, and puts everything back
// afterwards, so the cases do not depend on the machine's settings.
class LocaleDefaults {
 public:
  LocaleDefaults(const char* locale, const char* zone) {
    for (const char* variable : kLocaleVariables) {
      const char* value = std::getenv(variable);
      variables_.emplace_back(variable, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(variable);
    }
    setLocale(locale);
    setZone(zone);
  }
  ~LocaleDefaults() {
    for (const auto& [variable, value] : variables_) {
      if (value) {
        ::setenv(variable.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(variable.c_str());
      }
    }
    tzset();
  }
  // "de_DE" as a POSIX locale name, "de_DE.UTF-8".
  static void setLocale(const char* locale) { ::setenv("LC_TIME", (std::string(locale) + ".UTF-8").c_str(), 1); }
  static void setZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> variables_;
};

std::string format(Style date, Style time) {
  QtDateFormatter formatter;
  formatter.setDateStyle(date);
  formatter.setTimeStyle(time);
  return formatter.stringFromCurrentDate();
}

bool isValidUtf8(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// Runs probe (which only records what it formats) between two readings of the
// day at UTC + offset until both readings agree, and returns that day, so a
// test that straddles midnight simply formats again before checking.
template <typename Probe>
std::tm onOneDay(long offsetSeconds, Probe probe) {
  const auto dayOf = [offsetSeconds] {
    const std::time_t shifted = std::time(nullptr) + offsetSeconds;
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    return parts;
  };
  for (;;) {
    const std::tm before = dayOf();
    probe();
    const std::tm after = dayOf();
    if (before.tm_mday == after.tm_mday) return before;
  }
}

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

struct DayCase {
  const char* locale;
  const char* zone;
};

class DayTextTest : public testing::TestWithParam<DayCase> {};

TEST_P(DayTextTest, DayTextIsThePrefixOfTodaysTimeStamp) {
  LocaleDefaults defaults(GetParam().locale, GetParam().zone);
  std::string day, stamp, dayAgain;
  do {
    day = format(Style::Short, Style::None);
    stamp = format(Style::Short, Style::Medium);
    dayAgain = format(Style::Short, Style::None);
  } while (day != dayAgain);
  ASSERT_FALSE(day.empty());
  EXPECT_GT(stamp.size(), day.size());
  EXPECT_EQ(stamp.substr(0, day.size()), day) << "time stamp: " << stamp;
  EXPECT_TRUE(isValidUtf8(day)) << day;
  EXPECT_TRUE(isValidUtf8(stamp)) << stamp;
}

INSTANTIATE_TEST_SUITE_P(Locales, DayTextTest,
                         testing::Values(DayCase{"en_US", "America/New_York"}, DayCase{"de_DE", "Europe/Berlin"},
                                         DayCase{"ja_JP", "Asia/Tokyo"}, DayCase{"ar_EG", "Africa/Cairo"},
                                         DayCase{"fa_IR", "Asia/Tehran"}, DayCase{"th_TH", "Asia/Bangkok"}),
                         [](const testing::TestParamInfo<DayCase>& info) {
                           std::string name = info.param.locale;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Each style gives its own shape: the shapes below are en_US's in CLDR, with today's date in UTC checked digit for
// digit.
TEST(QtDateFormatterStyles, EachStyleGivesItsOwnShapeWithTodaysDate) {
  LocaleDefaults defaults("en_US", "UTC");
  const std::string space = "(?:\xE2\x80\xAF| )";  // CLDR puts a narrow no-break space before AM/PM
  const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
  const char* const weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  struct Case {
    Style date, time;
    std::string text;
  };
  std::vector<Case> cases = {{Style::Short, Style::None, ""},   {Style::Medium, Style::None, ""},
                             {Style::Long, Style::None, ""},    {Style::Full, Style::None, ""},
                             {Style::None, Style::Short, ""},   {Style::None, Style::Medium, ""},
                             {Style::Short, Style::Medium, ""}, {Style::None, Style::None, "unset"}};
  const std::tm today = onOneDay(0, [&] {
    for (Case& c : cases) c.text = format(c.date, c.time);
  });
  const std::string month = months[today.tm_mon];
  const std::string day = std::to_string(today.tm_mday);
  const std::string year = std::to_string(today.tm_year + 1900);
  const std::string shortDate = std::to_string(today.tm_mon + 1) + "/" + day + "/" + twoDigits(today.tm_year % 100);
  const std::string longDate = month + " " + day + ", " + year;
  const std::string clock = "[0-9]{1,2}:[0-9]{2}";
  const std::string expected[] = {
      shortDate,
      month.substr(0, 3) + " " + day + ", " + year,
      longDate,
      std::string(weekdays[today.tm_wday]) + ", " + longDate,
      clock + space + "(AM|PM)",
      clock + ":[0-9]{2}" + space + "(AM|PM)",
      shortDate + ", " + clock + ":[0-9]{2}" + space + "(AM|PM)",
      "",
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(std::regex_match(cases[i].text, std::regex(expected[i])))
        << "date style " << static_cast<int>(cases[i].date) << ", time style " << static_cast<int>(cases[i].time)
        << ": \"" << cases[i].text << "\" does not match \"" << expected[i] << "\"";
  }
}

TEST(QtDateFormatterLocales, UsesTheDefaultLocaleAndSendsUtf8) {
  LocaleDefaults defaults("ja_JP", "UTC");
  std::string shortDate, longDate;
  std::tm today = onOneDay(0, [&] {
    shortDate = format(Style::Short, Style::None);
    longDate = format(Style::Long, Style::None);
  });
  const std::string year = std::to_string(today.tm_year + 1900);
  EXPECT_EQ(shortDate, year + "/" + twoDigits(today.tm_mon + 1) + "/" + twoDigits(today.tm_mday));
  // 年, 月 and 日 in UTF-8: Qt's UTF-16 comes out whole.
  EXPECT_EQ(longDate, year + "\xE5\xB9\xB4" + std::to_string(today.tm_mon + 1) + "\xE6\x9C\x88" +
                          std::to_string(today.tm_mday) + "\xE6\x97\xA5");

  LocaleDefaults::setLocale("de_DE");
  today = onOneDay(0, [&] { shortDate = format(Style::Short, Style::None); });
  EXPECT_EQ(shortDate,
            twoDigits(today.tm_mday) + "." + twoDigits(today.tm_mon + 1) + "." + twoDigits(today.tm_year % 100));
}

// The date format is the user's for dates: LC_ALL over LC_TIME over LANG, as
// POSIX has it, and the language of texts (LC_MESSAGES) only when none is set. A desktop's region setting is LC_TIME.
TEST(QtDateFormatterLocales, FollowsTheLocaleVariablesForDates) {
  struct Case {
    const char* name;
    const char* lcAll;
    const char* lcTime;
    const char* lang;
    const char* shape;  // d, m, y and Y (four digits) stand for today's numbers
  } const cases[] = {
      {"LC_TIME over LANG", nullptr, "de_DE.UTF-8", "en_US.UTF-8", "dd.mm.yy"},
      {"LC_ALL over LC_TIME", "ja_JP.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "Y/mm/dd"},
      {"LANG alone", nullptr, nullptr, "en_GB.UTF-8", "dd/mm/Y"},
      {"an empty value counts as unset", "", "", "de_DE.UTF-8", "dd.mm.yy"},
      {"C is the POSIX locale", nullptr, "C", "de_DE.UTF-8", "m/d/yy"},
      {"none: the language of texts", nullptr, nullptr, nullptr, "Y/mm/dd"},
  };
  LocaleDefaults defaults("ja_JP", "UTC");
  ::setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* const values[] = {c.lcAll, c.lcTime, c.lang};
    for (size_t i = 0; i < std::size(values); ++i) {
      if (values[i] != nullptr) {
        ::setenv(kLocaleVariables[i], values[i], 1);
      } else {
        ::unsetenv(kLocaleVariables[i]);
      }
    }
    std::string text;
    const std::tm today = onOneDay(0, [&] { text = format(Style::Short, Style::None); });
    std::string expected;
    for (const char* p = c.shape; *p != '\0'; ++p) {
      if (*p == 'd' && p[1] == 'd') {
        expected += twoDigits(today.tm_mday), ++p;
      } else if (*p == 'm' && p[1] == 'm') {
        expected += twoDigits(today.tm_mon + 1), ++p;
      } else if (*p == 'y' && p[1] == 'y') {
        expected += twoDigits(today.tm_year % 100), ++p;
      } else if (*p == 'd') {
        expected += std::to_string(today.tm_mday);
      } else if (*p == 'm') {
        expected += std::to_string(today.tm_mon + 1);
      } else if (*p == 'Y') {
        expected += std::to_string(today.tm_year + 1900);
      } else {
        expected += *p;
      }
    }
    EXPECT_EQ(text, expected);
  }
}

// Kiritimati is UTC+14 and Pago Pago UTC-11: at every instant their dates
// differ, so a formatter that ignored the default zone could not pass both.
TEST(QtDateFormatterZones, UsesTheDefaultTimeZone) {
  LocaleDefaults defaults("de_DE", "Pacific/Kiritimati");
  const auto expected = [](const std::tm& day) {
    return twoDigits(day.tm_mday) + "." + twoDigits(day.tm_mon + 1) + "." + twoDigits(day.tm_year % 100);
  };
  std::string text;
  std::tm day = onOneDay(14 * 3600, [&] { text = format(Style::Short, Style::None); });
  EXPECT_EQ(text, expected(day));
  LocaleDefaults::setZone("Pacific/Pago_Pago");
  day = onOneDay(-11 * 3600, [&] { text = format(Style::Short, Style::None); });
  EXPECT_EQ(text, expected(day));
}

TEST(QtDateFormatterStyleChange, ANewStyleTakesEffectOnTheSameFormatter) {
  LocaleDefaults defaults("de_DE", "UTC");
  QtDateFormatterFactory factory;
  std::unique_ptr<DateFormatter> formatter = factory.makeDateFormatter();
  EXPECT_EQ(formatter->dateStyle(), Style::None);
  EXPECT_EQ(formatter->timeStyle(), Style::None);
  EXPECT_EQ(formatter->stringFromCurrentDate(), "");

  std::string stamp, dayText, freshDayText, timeOnly;
  onOneDay(0, [&] {
    formatter->setDateStyle(Style::Short);
    formatter->setTimeStyle(Style::Medium);
    stamp = formatter->stringFromCurrentDate();
    formatter->setTimeStyle(Style::None);
    dayText = formatter->stringFromCurrentDate();
    freshDayText = format(Style::Short, Style::None);
    formatter->setDateStyle(Style::None);
    formatter->setTimeStyle(Style::Short);
    timeOnly = formatter->stringFromCurrentDate();
  });
  EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}, [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << stamp;
  EXPECT_EQ(dayText, freshDayText);
  EXPECT_EQ(formatter->dateStyle(), Style::None);
  EXPECT_EQ(formatter->timeStyle(), Style::Short);
  EXPECT_TRUE(std::regex_match(timeOnly, std::regex("[0-9]{2}:[0-9]{2}"))) << timeOnly;
}

// The day text is kept for the rest of its day; asked at any instant, in any
// order (a clock set back included), it must read as a formatter made at that
// instant reads. Santiago skips its midnight into spring and repeats the hour
// before midnight into autumn; Berlin has a plain midnight.
TEST(QtDateFormatterDayText, AKeptDayTextReadsAsAFreshOneAcrossMidnights) {
  struct Case {
    const char* locale;
    const char* zone;
    double transition;  // seconds since 1970
  };
  const Case cases[] = {
      {"es_CL", "America/Santiago", 1662868800},  // 2022-09-11 00:00 -04 is 01:00 -03
      {"es_CL", "America/Santiago", 1680404400},  // 2023-04-01 24:00 -03 is 23:00 -04
      {"es_CL", "America/Santiago", 1680408000},  // the last midnight of that day
      {"de_DE", "Europe/Berlin", 1686780000},     // 2023-06-15 00:00 +02
  };
  for (const Case& c : cases) {
    LocaleDefaults defaults(c.locale, c.zone);
    std::vector<int64_t> instants;
    for (double offset = -3600; offset <= 7200; offset += 900)
      instants.push_back(static_cast<int64_t>((c.transition + offset) * 1000.0));
    for (double ms : {-1.0, 1.0}) instants.push_back(static_cast<int64_t>(c.transition * 1000.0 + ms));
    std::sort(instants.begin(), instants.end());
    std::vector<int64_t> there = instants;
    instants.insert(instants.end(), there.rbegin(), there.rend());

    QtDateFormatter kept;
    kept.setDateStyle(Style::Short);
    std::vector<std::string> seen;
    for (int64_t when : instants) {
      QtDateFormatter fresh;
      fresh.setDateStyle(Style::Short);
      const std::string expected = fresh.stringFromDate(when);
      EXPECT_EQ(kept.stringFromDate(when), expected) << c.zone << " at " << static_cast<long long>(when) << " ms";
      if (std::find(seen.begin(), seen.end(), expected) == seen.end()) seen.push_back(expected);
    }
    EXPECT_EQ(seen.size(), 2u) << c.zone << ": the instants straddle one midnight";
  }
}

// ICU's formatter, as the program used before, at one instant in one zone.
std::string icuText(const char* locale, UDateFormatStyle date, UDateFormatStyle time, int64_t when) {
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* format = udat_open(time, date, locale, u"UTC", -1, nullptr, -1, &status);
  if (U_FAILURE(status)) return "(ICU: " + std::string(u_errorName(status)) + ")";
  UChar text[256];
  const int32_t length = udat_format(format, static_cast<UDate>(when), text, 256, nullptr, &status);
  udat_close(format);
  char utf8[1024];
  int32_t written = 0;
  u_strToUTF8(utf8, sizeof utf8, &written, text, length, &status);
  if (U_FAILURE(status)) return "(ICU: " + std::string(u_errorName(status)) + ")";
  std::string result(utf8, static_cast<size_t>(written));
  // CLDR now puts a narrow no-break space before AM and PM where Qt's data has a
  // plain one; either reads the same.
  for (size_t at; (at = result.find("\xE2\x80\xAF")) != std::string::npos;) result.replace(at, 3, " ");
  return result;
}

// The log's two texts read as they did on ICU in every language the program is
// translated into (with English, as in the US and in Britain) and in others
// that join a date and a time, write digits or count years differently: the
// translated "Today" stands in for the day text, so the day text must still be
// the time stamp's prefix, joined to the time as before.
TEST(QtDateFormatterLocales, TheLogsTextsReadAsIcuGaveThem) {
  const char* const locales[] = {"en_US", "en_GB", "de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP",
                                 "pt_BR", "ar_EG", "fa_IR", "th_TH", "ko_KR", "fi_FI", "da_DK",
                                 "zh_CN", "ru_RU", "nl_NL", "pl_PL", "sv_SE", "vi_VN"};
  // Morning and afternoon, one and two digit days and months, a leap day.
  const int64_t instants[] = {1767589935000, 1767639599000, 1702645200000, 1709208000000};
  for (const char* locale : locales) {
    LocaleDefaults defaults(locale, "UTC");
    for (int64_t when : instants) {
      QtDateFormatter stamp;
      stamp.setDateStyle(Style::Short);
      stamp.setTimeStyle(Style::Medium);
      QtDateFormatter day;
      day.setDateStyle(Style::Short);
      EXPECT_EQ(stamp.stringFromDate(when), icuText(locale, UDAT_SHORT, UDAT_MEDIUM, when)) << locale << " " << when;
      EXPECT_EQ(day.stringFromDate(when), icuText(locale, UDAT_SHORT, UDAT_NONE, when)) << locale << " " << when;
    }
  }
}

}  // namespace
}  // namespace hushgate
