// The rule for whether a key press is the user's own, on what the X server
// answers of the press's source device.
#include "platform/linux/key_press_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace hushgate {
namespace {

struct SourceCase {
  const char* label;
  std::optional<KeyPressDevice> device;
  bool usersKeyboard;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.label; }

KeyPressDevice answered(std::optional<KeyPressDevice::Property> xtest) {
  KeyPressDevice device;
  device.answered = true;
  device.xtest = std::move(xtest);
  return device;
}

class KeyPressSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(KeyPressSourceTest, OnlyADeviceWithoutTheXTestMarkIsTheUsersKeyboard) {
  EXPECT_EQ(isUsersKeyboard(GetParam().device), GetParam().usersKeyboard);
}

INSTANTIATE_TEST_SUITE_P(Devices, KeyPressSourceTest,
                         ::testing::Values(
                             // A keyboard has no "XTEST Device" property, or has it false.
                             SourceCase{"KeyboardWithoutTheProperty", answered(std::nullopt), true},
                             SourceCase{"PropertyFalse", answered(KeyPressDevice::Property{8, {0}}), true},
                             // The server's XTEST keyboard, which xdotool and on-screen keyboards type through.
                             SourceCase{"XTestKeyboard", answered(KeyPressDevice::Property{8, {1}}), false},
                             SourceCase{"PropertyAnyOtherTrueValue", answered(KeyPressDevice::Property{8, {255}}),
                                        false},
                             // Whatever is not the plain boolean cannot vouch for a keyboard.
                             SourceCase{"PropertyOfAnotherFormat", answered(KeyPressDevice::Property{32, {0}}), false},
                             SourceCase{"PropertyWithoutValue", answered(KeyPressDevice::Property{8, {}}), false},
                             SourceCase{"PropertyWithTwoValues", answered(KeyPressDevice::Property{8, {0, 0}}), false},
                             // The device went before it was asked, or the press had no raw event.
                             SourceCase{"DeviceDidNotAnswer", KeyPressDevice{}, false},
                             SourceCase{"NoRawEventForThePress", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace hushgate
