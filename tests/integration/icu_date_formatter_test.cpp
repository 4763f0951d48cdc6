// The ICU date formatter against ICU's own locale data: the styles the event
// log uses, in a few locales and zones, with the log's promise that an entry
// made today begins with today's day text.

#include "platform/linux/icu_date_formatter.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/uloc.h>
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

const char* const kLocaleVariables[] = {"LC_ALL", "LC_TIME", "LANG"};

// Sets ICU's default locale and time zone for one test, with none of the
// locale variables set, and puts everything back afterwards, so the cases do
// not depend on the machine's settings.
class IcuDefaults {
 public:
  IcuDefaults(const char* locale, const char* zone) : locale_(uloc_getDefault()) {
    for (const char* variable : kLocaleVariables) {
      const char* value = std::getenv(variable);
      variables_.emplace_back(variable, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(variable);
    }
    UErrorCode status = U_ZERO_ERROR;
    UChar previous[128];
    const int32_t length = ucal_getDefaultTimeZone(previous, 128, &status);
    zone_.assign(previous, previous + (U_SUCCESS(status) ? length : 0));
    setLocale(locale);
    setZone(zone);
  }
  ~IcuDefaults() {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale_.c_str(), &status);
    zone_.push_back(0);
    ucal_setDefaultTimeZone(zone_.data(), &status);
    for (const auto& [variable, value] : variables_) {
      if (value) {
        ::setenv(variable.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(variable.c_str());
      }
    }
  }
  static void setLocale(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << locale;
  }
  static void setZone(const char* zone) {
    std::vector<UChar> id(zone, zone + std::char_traits<char>::length(zone));
    id.push_back(0);
    UErrorCode status = U_ZERO_ERROR;
    ucal_setDefaultTimeZone(id.data(), &status);
    ASSERT_TRUE(U_SUCCESS(status)) << zone;
  }

 private:
  std::string locale_;
  std::vector<UChar> zone_;
  std::vector<std::pair<std::string, std::optional<std::string>>> variables_;
};

std::string format(Style date, Style time) {
  IcuDateFormatter formatter;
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
  IcuDefaults defaults(GetParam().locale, GetParam().zone);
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
                                         DayCase{"fa_IR", "Asia/Tehran"},
                                         DayCase{"th_TH@calendar=buddhist", "Asia/Bangkok"}),
                         [](const testing::TestParamInfo<DayCase>& info) {
                           std::string name = info.param.locale;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Each style reaches ICU as the style of the same name: the shapes below are
// en_US's in CLDR, with today's date in UTC checked digit for digit.
TEST(IcuDateFormatterStyles, EachStyleGivesItsOwnShapeWithTodaysDate) {
  IcuDefaults defaults("en_US", "UTC");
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

TEST(IcuDateFormatterLocales, UsesTheDefaultLocaleAndSendsUtf8) {
  IcuDefaults defaults("ja_JP", "UTC");
  std::string shortDate, longDate;
  std::tm today = onOneDay(0, [&] {
    shortDate = format(Style::Short, Style::None);
    longDate = format(Style::Long, Style::None);
  });
  const std::string year = std::to_string(today.tm_year + 1900);
  EXPECT_EQ(shortDate, year + "/" + twoDigits(today.tm_mon + 1) + "/" + twoDigits(today.tm_mday));
  // 年, 月 and 日 in UTF-8: ICU's UTF-16 comes out whole.
  EXPECT_EQ(longDate, year + "\xE5\xB9\xB4" + std::to_string(today.tm_mon + 1) + "\xE6\x9C\x88" +
                          std::to_string(today.tm_mday) + "\xE6\x97\xA5");

  IcuDefaults::setLocale("de_DE");
  today = onOneDay(0, [&] { shortDate = format(Style::Short, Style::None); });
  EXPECT_EQ(shortDate,
            twoDigits(today.tm_mday) + "." + twoDigits(today.tm_mon + 1) + "." + twoDigits(today.tm_year % 100));
}

// The date format is the user's for dates: LC_ALL over LC_TIME over LANG, as
// POSIX has it, and ICU's default (which follows the language of texts) only
// when none is set. A desktop's region setting is LC_TIME.
TEST(IcuDateFormatterLocales, FollowsTheLocaleVariablesForDates) {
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
      {"none: ICU's default", nullptr, nullptr, nullptr, "Y/mm/dd"},
  };
  IcuDefaults defaults("ja_JP", "UTC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* const values[] = {c.lcAll, c.lcTime, c.lang};
    for (size_t i = 0; i < std::size(kLocaleVariables); ++i) {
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
TEST(IcuDateFormatterZones, UsesTheDefaultTimeZone) {
  IcuDefaults defaults("de_DE", "Pacific/Kiritimati");
  const auto expected = [](const std::tm& day) {
    return twoDigits(day.tm_mday) + "." + twoDigits(day.tm_mon + 1) + "." + twoDigits(day.tm_year % 100);
  };
  std::string text;
  std::tm day = onOneDay(14 * 3600, [&] { text = format(Style::Short, Style::None); });
  EXPECT_EQ(text, expected(day));
  IcuDefaults::setZone("Pacific/Pago_Pago");
  day = onOneDay(-11 * 3600, [&] { text = format(Style::Short, Style::None); });
  EXPECT_EQ(text, expected(day));
}

TEST(IcuDateFormatterStyleChange, ANewStyleTakesEffectOnTheSameFormatter) {
  IcuDefaults defaults("de_DE", "UTC");
  IcuDateFormatterFactory factory;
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
TEST(IcuDateFormatterDayText, AKeptDayTextReadsAsAFreshOneAcrossMidnights) {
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
    IcuDefaults defaults(c.locale, c.zone);
    std::vector<UDate> instants;
    for (double offset = -3600; offset <= 7200; offset += 900) instants.push_back((c.transition + offset) * 1000.0);
    for (double ms : {-1.0, 1.0}) instants.push_back(c.transition * 1000.0 + ms);
    std::sort(instants.begin(), instants.end());
    std::vector<UDate> there = instants;
    instants.insert(instants.end(), there.rbegin(), there.rend());

    IcuDateFormatter kept;
    kept.setDateStyle(Style::Short);
    std::vector<std::string> seen;
    for (UDate when : instants) {
      IcuDateFormatter fresh;
      fresh.setDateStyle(Style::Short);
      const std::string expected = fresh.stringFromDate(when);
      EXPECT_EQ(kept.stringFromDate(when), expected) << c.zone << " at " << static_cast<long long>(when) << " ms";
      if (std::find(seen.begin(), seen.end(), expected) == seen.end()) seen.push_back(expected);
    }
    EXPECT_EQ(seen.size(), 2u) << c.zone << ": the instants straddle one midnight";
  }
}

}  // namespace
}  // namespace hushgate
