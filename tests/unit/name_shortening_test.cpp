#include "app/name_shortening.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app_fixture.h"

namespace hushgate {
namespace {

// Characters (code points) of a UTF-8 text.
size_t characters(const std::string& text) {
  size_t count = 0;
  for (char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

std::string repeated(const std::string& unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(ShortenedName, KeepsShortNamesWholeAndCutsLongOnesInTheMiddle) {
  const std::string sixty = repeated("a", 60);
  const std::string sixtyOne = repeated("a", 40) + repeated("b", 2) + repeated("c", 19);
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"Studio Mic", "Studio Mic"},
      {"%@ %s %n", "%@ %s %n"},
      {sixty, sixty},
      {sixtyOne, repeated("a", 40) + "\u2026" + repeated("c", 19)},
      {repeated("x", 1000), repeated("x", 40) + "\u2026" + repeated("x", 19)},
      // Characters, not bytes: 60 two-byte letters stay whole, and a cut never splits one.
      {repeated("\u00e9", 60), repeated("\u00e9", 60)},
      {repeated("\u00e9", 30) + repeated("\u6f22", 40),
       repeated("\u00e9", 30) + repeated("\u6f22", 10) + "\u2026" + repeated("\u6f22", 19)},
      // Bytes that are not UTF-8 count one each and are never split from what follows.
      {repeated("\xff", 61), repeated("\xff", 40) + "\u2026" + repeated("\xff", 19)},
  };
  for (const Case& c : cases) {
    const std::string shown = shortenedName(c.name);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_LE(characters(shown), kShownNameLimit) << c.name;
  }
}

TEST(ShortenedName, TwoLongNamesThatDifferAtTheirEndStayApart) {
  const std::string model = "USB Audio Device of a maker with a very long name indeed, Analog Stereo";
  EXPECT_NE(shortenedName(model + " #1"), shortenedName(model + " #2"));
  EXPECT_NE(shortenedName(model + " serial 0001"), shortenedName(model + " serial 0002"));
}

TEST(ShortenedName, NamesThatWouldReadAlikeAreToldApartWhereTheyDiffer) {
  const std::string start = repeated("s", 45);
  const std::string end = repeated("e", 30);
  const std::string first = start + "FIRST" + end;
  const std::string second = start + "OTHER" + end;
  const std::string third = start + "FIRST" + repeated("m", 20) + end;  // longer, differs after "FIRST"
  struct Case {
    std::string name;
    std::vector<std::string> others;
    std::string shown;
  };
  const Case cases[] = {
      // Alone, or beside names that read differently, the plain cut.
      {first, {}, shortenedName(first)},
      {first, {first, "Studio Mic", repeated("z", 100)}, shortenedName(first)},
      // Beside one that would read alike: the stretch from 9 characters before the difference.
      {first,
       {first, second},
       repeated("s", 20) + "…" + repeated("s", 9) + "FIRST" + repeated("e", 5) + "…" + repeated("e", 19)},
      {second,
       {first, second},
       repeated("s", 20) + "…" + repeated("s", 9) + "OTHER" + repeated("e", 5) + "…" + repeated("e", 19)},
      // A difference close to the end: the stretch runs into the end, with one ellipsis.
      {start + "F" + repeated("e", 19),
       {start + "O" + repeated("e", 19)},
       repeated("s", 20) + "…" + repeated("s", 9) + "F" + repeated("e", 19)},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> others(c.others.begin(), c.others.end());
    const std::string shown = shortenedName(c.name, others);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_LE(characters(shown), kShownNameLimit) << c.name;
  }
  const std::vector<std::string_view> all{first, second, third};
  EXPECT_NE(shortenedName(first, all), shortenedName(second, all));
  EXPECT_NE(shortenedName(first, all), shortenedName(third, all));
  EXPECT_NE(shortenedName(second, all), shortenedName(third, all));
}

class LongNames : public test::AppFixture {
 protected:
  // Two microphones of one model: 1000 characters each, told apart only at their end.
  const std::string model = repeated("Very Long Vendor Name USB Audio Device, ", 25);
  const std::string first = model + "#1";
  const std::string second = model + "#2";
};

TEST_F(LongNames, AreShortenedWhereShownAndWholeWhereRead) {
  const AudioObjectID open = addMicrophone("open", first);
  addMicrophone("locked", second);
  sim.defaults().presetDeviceUnlocked("open", true);
  sim.defaults().presetDeviceUnlocked("locked", false);
  start();
  markAnnouncements();
  sim.audio().startStream(open, DeviceUser{"Recorder", 42, "recorder", ""});
  settle();
  ASSERT_TRUE(sim.control().setLocked("locked", false));
  settle();

  const std::vector<std::string_view> both{first, second};
  const std::string shownFirst = shortenedName(first, both);
  const std::string shownSecond = shortenedName(second, both);
  ASSERT_NE(shownFirst, shownSecond);
  // The menu rows: positions 6 and 7.
  EXPECT_EQ(menuItem(6)->title(), shownFirst);
  EXPECT_EQ(menuItem(7)->title(), shownSecond);
  const std::vector<std::string> titles = notificationTitlesSinceMark();
  EXPECT_EQ(titles, (std::vector<std::string>{"'" + shownFirst + "' is accessed", "'" + shownSecond + "' Unlocked"}));
  EXPECT_EQ(logTextsSinceMark(),
            (std::vector<std::string>{"'" + shownFirst + "' Accessed", "'" + shownSecond + "' Unlocked"}));
  for (int row = 0; row < LogCapacity; ++row) EXPECT_LE(characters(menuItem(70 + row)->title()), 120u);

  // The control interface and the tool tip give the names whole.
  ASSERT_TRUE(sim.control().state());
  std::vector<std::string> names;
  for (const ControlMicrophone& microphone : sim.control().state()->microphones) names.push_back(microphone.name);
  EXPECT_EQ(names, (std::vector<std::string>{first, second}));
  EXPECT_NE(sim.statusBar().item()->toolTip().find(first), std::string::npos);
}

TEST_F(LongNames, ThatDifferOnlyInTheMiddleReadApartInRowsAndNotifications) {
  const std::string left = model.substr(0, 500) + "left" + model.substr(500);
  const std::string right = model.substr(0, 500) + "right" + model.substr(500);
  const AudioObjectID leftMic = addMicrophone("left", left);
  addMicrophone("right", right);
  sim.defaults().presetDeviceUnlocked("left", true);
  sim.defaults().presetDeviceUnlocked("right", true);
  start();
  markAnnouncements();
  sim.audio().startStream(leftMic, DeviceUser{"Recorder", 42, "recorder", ""});
  settle();

  EXPECT_NE(menuItem(6)->title(), menuItem(7)->title());
  EXPECT_NE(menuItem(6)->title().find("left"), std::string::npos);
  EXPECT_NE(menuItem(7)->title().find("right"), std::string::npos);
  const std::vector<std::string> titles = notificationTitlesSinceMark();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "'" + menuItem(6)->title() + "' is accessed");
}

}  // namespace
}  // namespace hushgate
