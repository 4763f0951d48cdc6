// hushgatectl's own parts: its command line, which microphone a name means,
// and how it reads out the state and its changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hushgatectl/command_line.h"
#include "hushgatectl/microphones.h"
#include "hushgatectl/silence_report.h"

namespace hushgatectl {
namespace {

TEST(HushgatectlCommandLine, AcceptsEachCommandAndRefusesBadUsage) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    Command command = Command::Help;
    bool json = false;
    bool all = false;
    std::string microphone = {};
  };
  const std::vector<Case> cases{
      {{"status"}, true, Command::Status},
      {{"status", "--json"}, true, Command::Status, true},
      {{"watch", "--json"}, true, Command::Watch, true},
      {{"lock", "--all"}, true, Command::Lock, false, true},
      {{"unlock", "Desk Mic"}, true, Command::Unlock, false, false, "Desk Mic"},
      {{"lock", "--", "--odd-name"}, true, Command::Lock, false, false, "--odd-name"},
      {{"toggle"}, true, Command::Toggle},
      {{"check"}, true, Command::Check},
      {{"check", "--json"}, false},
      {{"--help"}, true, Command::Help},
      {{"--version"}, true, Command::Version},
      {{}, false},
      {{"frobnicate"}, false},
      {{"status", "--json", "--json"}, false},
      {{"status", "extra"}, false},
      {{"lock"}, false},
      {{"lock", "--all", "Desk"}, false},
      {{"unlock", "a", "b"}, false},
      {{"lock", "--force"}, false},
      {{"toggle", "--all"}, false},
      {{"--version", "x"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += "[" + arg + "]";
    const Parsed parsed = parseCommandLine(c.args);
    ASSERT_EQ(parsed.invocation.has_value(), c.ok) << line << " " << parsed.error;
    if (!c.ok) {
      EXPECT_FALSE(parsed.error.empty()) << line;
      continue;
    }
    EXPECT_EQ(parsed.invocation->command, c.command) << line;
    EXPECT_EQ(parsed.invocation->json, c.json) << line;
    EXPECT_EQ(parsed.invocation->all, c.all) << line;
    EXPECT_EQ(parsed.invocation->microphone, c.microphone) << line;
  }
}

const std::vector<ControlMicrophone> kMicrophones{
    {"usb-1", "USB Mic", true, false, {}},
    {"usb-2", "USB Mic", false, false, {}},
    {"desk", "Desk", false, true, {{"parecord", 12, "pacat"}}},
    {"odd", "desk", true, false, {}},
};

TEST(HushgatectlMicrophones, AUidWinsOverANameAndATwiceUsedNameIsAmbiguous) {
  struct Case {
    std::string wanted;
    std::vector<std::string> uids;
  };
  for (const Case& c : std::vector<Case>{{"usb-2", {"usb-2"}},
                                         {"Desk", {"desk"}},
                                         {"desk", {"desk"}},
                                         {"USB Mic", {"usb-1", "usb-2"}},
                                         {"usb mic", {}},
                                         {"", {}}}) {
    std::vector<std::string> uids;
    for (const ControlMicrophone& microphone : resolveMicrophone(kMicrophones, c.wanted).matches)
      uids.push_back(microphone.uid);
    EXPECT_EQ(uids, c.uids) << c.wanted;
  }
}

TEST(HushgatectlMicrophones, DescribesUsersByNameProgramAndPid) {
  EXPECT_EQ(describeUser({"Browser", 77, "firefox"}), "Browser (pid 77)");
  EXPECT_EQ(describeUser({"", 9, "arecord"}), "arecord (pid 9)");
  EXPECT_EQ(describeUser({"", 0, ""}), "an application");
  EXPECT_EQ(describeUsers({}), "nobody known");
  EXPECT_EQ(describeUsers({{"A", 1, ""}, {"B", 0, ""}}), "A (pid 1), B");
}

TEST(HushgatectlMicrophones, TableAlignsColumnsByCharactersNotBytes) {
  const ControlState status{
      {{"m1", "Micro ü", true, false, {}}, {"m2", "Mic", false, true, {{"rec", 5, ""}}}}, "mixed", "2.0"};
  EXPECT_EQ(statusTable(status),
            "MICROPHONE  UID  LOCKED  IN USE\n"
            "Micro ü     m1   yes     no\n"
            "Mic         m2   no      by rec (pid 5)\n");
  EXPECT_EQ(statusTable({{}, "mixed", "2.0"}),
            "MICROPHONE  UID  LOCKED  IN USE\n(no lockable microphones connected)\n");
}

TEST(HushgatectlMicrophones, WideCharactersTakeTwoColumns) {
  EXPECT_EQ(displayWidth("Mic"), 3u);
  EXPECT_EQ(displayWidth("Micro ü"), 7u);
  EXPECT_EQ(displayWidth("マイク"), 6u);
  EXPECT_EQ(displayWidth("麦克风 USB"), 10u);
  // A broken sequence counts its bytes one column each rather than swallowing what follows.
  EXPECT_EQ(displayWidth("\xE3\x83Mic"), 4u);
  const ControlState status{{{"m1", "会議用マイク", true, false, {}}, {"m2", "Mic", false, false, {}}}, "mixed", "2.0"};
  EXPECT_EQ(statusTable(status),
            "MICROPHONE    UID  LOCKED  IN USE\n"
            "会議用マイク  m1   yes     no\n"
            "Mic           m2   no      no\n");
}

TEST(HushgatectlMicrophones, ChangesReadAsConnectsLocksAndRenames) {
  const std::vector<ControlMicrophone> before{{"a", "A", true, false, {}}, {"b", "B", false, false, {}}};
  const std::vector<ControlMicrophone> after{{"b", "Bee", true, false, {}}, {"c", "%s %n", false, false, {}}};
  EXPECT_EQ(describeChanges(before, after), (std::vector<std::string>{"A: disconnected", "B: renamed Bee",
                                                                      "Bee: locked", "%s %n: connected, unlocked"}));
  EXPECT_TRUE(describeChanges(after, after).empty());
  // Text and JSON both come from these.
  using Kind = MicrophoneChange::Kind;
  EXPECT_EQ(changesBetween(before, after), (std::vector<MicrophoneChange>{{Kind::Disconnected, "a", "A", {}, true},
                                                                          {Kind::Renamed, "b", "Bee", "B", true},
                                                                          {Kind::Locked, "b", "Bee", {}, true},
                                                                          {Kind::Connected, "c", "%s %n", {}, false}}));
}

// A text from the bus never makes a line of its own or reaches the terminal
// as a command.
TEST(HushgatectlMicrophones, ControlCharactersAreEscapedInTextOutput) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{"a\nb", "a\\nb"},
                                         {"tab\there\r", "tab\\there\\r"},
                                         {"\x1b[31mred", "\\x1b[31mred"},
                                         {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
                                         {"\xc2\x9b"
                                          "2J",
                                          "\\u009b2J"},
                                         {"back\\slash", "back\\\\slash"},
                                         {"Micro ü %s", "Micro ü %s"}})
    EXPECT_EQ(printable(c.text), c.shown) << c.shown;

  const ControlState status{{{"m1", "Desk\nMIC  fake  yes  no", true, true, {{"rec\n", 5, ""}}}}, "all", "2.0"};
  EXPECT_EQ(statusTable(status),
            "MICROPHONE                UID  LOCKED  IN USE\n"
            "Desk\\nMIC  fake  yes  no  m1   yes     by rec\\n (pid 5)\n");
  EXPECT_EQ(describeChange({MicrophoneChange::Kind::Renamed, "m1", "new\x1b", "old\n", false}),
            "old\\n: renamed new\\x1b");
}

TEST(HushgatectlMicrophones, WhoRecordsFromALockedMicrophoneHearsSilence) {
  DeviceUser throughRemap{"parecord", 4242, "pacat"};
  throughRemap.through = "Remap\nOf Studio";
  ControlMicrophone studio{"studio", "Studio Mic", true, false, {}};
  studio.listeners = {{"parecord", 4242, "pacat"}};
  EXPECT_EQ(silenceLine(studio), "Studio Mic: locked; parecord (pid 4242) hears silence");
  studio.listeners.push_back(throughRemap);
  studio.listeners.push_back({"", 0, ""});
  EXPECT_EQ(silenceLine(studio),
            "Studio Mic: locked; parecord (pid 4242), parecord (pid 4242) through Remap\\nOf Studio, an application "
            "hear silence");
  // Unlocked, they are its users, not listeners hearing silence; nobody, no line.
  ControlMicrophone open = studio;
  open.locked = false;
  EXPECT_EQ(silenceLine(open), "");
  studio.listeners.clear();
  EXPECT_EQ(silenceLine(studio), "");

  studio.listeners = {{"arecord", 7, "aplay"}};
  EXPECT_EQ(statusTable({{studio}, "all", "2.0"}),
            "MICROPHONE  UID     LOCKED  IN USE\n"
            "Studio Mic  studio  yes     no\n"
            "Studio Mic: locked; arecord (pid 7) hears silence\n");
}

// Held open by push-to-talk, a locked microphone is heard: its line says so,
// with or without anyone recording, and never "silence".
TEST(HushgatectlMicrophones, AMicrophoneHeldOpenIsToldAsHeldNotSilent) {
  ControlMicrophone studio{"studio", "Studio %@ Mic", true, false, {}};
  studio.openForPushToTalkHold = true;
  EXPECT_EQ(silenceLine(studio), "Studio %@ Mic: open while push-to-talk is held");
  studio.listeners = {{"arecord", 7, "aplay"}};
  EXPECT_EQ(statusTable({{studio}, "all", "2.0"}),
            "MICROPHONE     UID     LOCKED     IN USE\n"
            "Studio %@ Mic  studio  held open  no\n"
            "Studio %@ Mic: open while push-to-talk is held\n");
}

TEST(HushgatectlSilenceCheck, ReadsOutEachMicrophoneAsSilentOrNot) {
  struct Case {
    PeakReading reading;
    bool silent;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{"mic", 0.0f, ""}, true, "Desk: silent (peak 0.000000, -inf dBFS)"},
           {{"mic", 2.0e-5f, ""}, true, "Desk: silent (peak 0.000020, -94.0 dBFS)"},
           {{"mic", 1.0e-3f, ""}, false, "Desk: NOT silent (peak 0.001000, -60.0 dBFS)"},
           {{"mic", 0.5f, ""}, false, "Desk: NOT silent (peak 0.500000, -6.0 dBFS)"},
           {{"mic", std::nullopt, "No such entity"}, false, "Desk: not checked (No such entity)"},
       }) {
    EXPECT_EQ(isSilent(c.reading), c.silent) << c.line;
    EXPECT_EQ(describeReading("Desk", c.reading), c.line);
  }
}

}  // namespace
}  // namespace hushgatectl
