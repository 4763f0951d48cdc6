#include "text/text_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hushgate {
namespace {

TEST(FormatText, FillsEachPlaceholderLiterallyAndInOrder) {
  struct Case {
    std::string format;
    std::vector<std::string> arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"'%@' is accessed", {"Desk mic"}, "'Desk mic' is accessed"},
      {"%@ - %@", {"'A' Locked", "12/18/26, 10:00:00 AM"}, "'A' Locked - 12/18/26, 10:00:00 AM"},
      {"Halv - %@ V%@", {"Hushgate", "2.0"}, "Halv - Hushgate V2.0"},
      // Arguments are data: placeholders and conversions inside them stay as they are.
      {"'%@' %@.", {"%@ %s %n 100%", "was denied access"}, "'%@ %s %n 100%' was denied access."},
      {"%@%@", {"%@", "%@"}, "%@%@"},
      {"Lock '%@'", {"%d%x%%"}, "Lock '%d%x%%'"},
      // Only "%@" is a placeholder; any other '%' of the format is text.
      {"100% %s %n %", {}, "100% %s %n %"},
      // A placeholder without an argument is left empty; surplus arguments are unused.
      {"'%@' and '%@'", {"one"}, "'one' and ''"},
      {"no placeholder", {"unused"}, "no placeholder"},
      {"Check out %@ ", {"Hushgate"}, "Check out Hushgate "},
      {"%@", {""}, ""},
  };
  for (const Case& c : cases) {
    std::string result;
    switch (c.arguments.size()) {
      case 0:
        result = formatText(c.format, {});
        break;
      case 1:
        result = formatText(c.format, {c.arguments[0]});
        break;
      default:
        result = formatText(c.format, {c.arguments[0], c.arguments[1]});
        break;
    }
    EXPECT_EQ(result, c.expected) << c.format;
  }
}

TEST(FormatText, IsEqualIsExactAndAMissingStringEqualsNothing) {
  struct Case {
    std::optional<std::string> a, b;
    bool equal;
  };
  const Case cases[] = {
      {"io.hushgate.Shutterpost", "io.hushgate.Shutterpost", true},
      {"", "", true},
      {"io.hushgate.Shutterpost", "IO.hushgate.shutterpost", false},
      {"alert", "alert ", false},
      // "é" precomposed and decomposed: no normalisation.
      {"caf\xC3\xA9", "cafe\xCC\x81", false},
      {std::nullopt, "", false},
      {"", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isEqual(c.a, c.b), c.equal) << c.a.value_or("<none>") << " / " << c.b.value_or("<none>");
}

TEST(FormatText, ReplaceAllReplacesEveryOccurrenceOnce) {
  struct Case {
    std::string text, needle, replacement, expected;
  };
  const Case cases[] = {
      {"'Mic 12/18/26' Accessed - 12/18/26, 10:00:00 AM", "12/18/26", "Today",
       "'Mic Today' Accessed - Today, 10:00:00 AM"},
      {"Old - 12/17/26, 9:00:00 AM", "12/18/26", "Today", "Old - 12/17/26, 9:00:00 AM"},
      // A replacement that holds the needle is not searched again.
      {"aXa", "a", "aa", "aaXaa"},
      {"1/1/261/1/26", "1/1/26", "Today", "TodayToday"},
      {"", "12/18/26", "Today", ""},
      {"text", "", "Today", "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(replaceAll(c.text, c.needle, c.replacement), c.expected) << c.text;
}

}  // namespace
}  // namespace hushgate
