// Who a capture stream is, from the property sets real recorders leave on
// PulseAudio and on pipewire-pulse (captured with pactl into the fixtures). No
// server runs.
#include "platform/linux/pulse/application_identity.h"

#include <gtest/gtest.h>
#include <pulse/proplist.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/linux/pulse/source_output_tracker.h"

namespace hushgate {

// Replays recorded stream and client properties through a SourceOutputTracker and checks the name,
// pid and binary it gives each recorder. readFixture turns a fixture into Recordings, and
// outputInfo rebuilds the server's info struct from a stream block. The tracker is told of the
// client before the stream, so both are there when the stream is first identified. The process
// lookup is a lambda, so what /proc would say is chosen by the test. The later tests give
// hand-made properties to identifyUser, and let a client's properties arrive after its stream.
void PrintTo(const DeviceUser& user, std::ostream* out) {
  *out << "{\"" << user.name << "\", " << user.pid << ", \"" << user.binary << "\", through \"" << user.through
       << "\"}";
}

namespace pulse {
namespace {

using Proplist = std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)>;

// One block of `pactl list`: its header's index, its fields and its properties.
struct Block {
  // Stays PA_INVALID_INDEX when the recorder's section has no block of this kind.
  uint32_t index = PA_INVALID_INDEX;
  std::map<std::string, std::string> fields;
  // Owned by the block and freed with it. The unique_ptr makes Block, and so Recording, movable
  // but not copyable.
  Proplist properties{pa_proplist_new(), &pa_proplist_free};
};

// One recorder's section of a fixture: its header line gives the first three members, the blocks
// below it the other two.
struct Recording {
  std::string recorder;
  uint32_t pid = 0;
  std::string argv0;
  Block output;
  Block client;
};

// An index that is absent is printed as "n/a" and becomes libpulse's own "no index" value.
// std::stoul throws on other text that does not begin with a number.
uint32_t number(const std::string& text) { return text == "n/a" ? PA_INVALID_INDEX : std::stoul(text); }

// Drops the first and last character, which the property pattern guarantees are quotes, and takes
// the character after a backslash as it stands: "a\"b" in quotes becomes a"b. Escapes are not
// translated, so \n would give a plain n.
std::string unquoted(const std::string& value) {
  std::string text;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps the closing quote out of the text: a backslash directly before it is kept as
    // a character instead of skipping ahead.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

// Reads line by line with one piece of state, the block being filled. A recorder header opens a
// Recording, a block header picks which of its two blocks the next lines go to, and the indent
// tells a property (two tabs) from a field (one tab). Lines that match no pattern are skipped. A
// file that cannot be opened fails the expectation and gives an empty list, which the caller's
// size check then stops on.
std::vector<Recording> readFixture(const std::string& file) {
  std::ifstream in(std::string(HUSHGATE_SOURCE_DIR) + "/tests/unit/pulse/fixtures/" + file);
  EXPECT_TRUE(in.good()) << file;
  // "# recorder gst-launch-1.0 pulsesrc | pid 41 | argv0 gst-launch-1.0" is a valid header: the
  // recorder's name may hold spaces, argv0 may not.
  static const std::regex header(R"(^# recorder (.+) \| pid (\d+) \| argv0 (\S+)$)");
  static const std::regex start(R"(^(Source Output|Client) #(\d+)$)");
  // The key ends at the first space; the value is matched with its quotes, which unquoted strips.
  static const std::regex property("^\t\t([^ ]+) = (\".*\")$");
  static const std::regex field("^\t([A-Za-z ]+): (.*)$");
  std::vector<Recording> recordings;
  Block* block = nullptr;
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, header)) {
      recordings.push_back({match[1], static_cast<uint32_t>(std::stoul(match[2])), match[3], {}, {}});
      // push_back may have moved the recordings, so a pointer into the old storage must not be
      // kept. It also means that lines before the new recorder's first block header go nowhere.
      block = nullptr;
    } else if (std::regex_match(line, match, start) && !recordings.empty()) {
      block = match[1] == "Client" ? &recordings.back().client : &recordings.back().output;
      block->index = number(match[2]);
    } else if (block != nullptr && std::regex_match(line, match, property)) {
      // pa_proplist_sets copies key and value, so the temporaries need to live only for the call.
      pa_proplist_sets(block->properties.get(), match[1].str().c_str(), unquoted(match[2]).c_str());
    } else if (block != nullptr && std::regex_match(line, match, field)) {
      block->fields[match[1]] = match[2];
    }
  }
  return recordings;
}

// The result borrows from the block: resample_method and proplist point into it, so the block must
// outlive the info. A fixture block without one of the fields read here makes at() throw. Members
// not set here stay zero or null.
pa_source_output_info outputInfo(const Block& block) {
  pa_source_output_info info{};
  info.index = block.index;
  info.owner_module = number(block.fields.at("Owner Module"));
  info.client = number(block.fields.at("Client"));
  info.source = number(block.fields.at("Source"));
  info.corked = block.fields.at("Corked") == "yes" ? 1 : 0;
  info.resample_method = block.fields.at("Resample method").c_str();
  info.proplist = block.properties.get();
  return info;
}

struct Expected {
  const char* recorder;
  const char* exe;  // what /proc shows as the process's executable
  const char* name;
  // Expected whether or not the process is known, so it must be found in the properties alone.
  const char* binary;
  // Differs from name only for arecord: with its process known it is "arecord", without it
  // "aplay".
  const char* nameWithoutProcess;
};

struct ServerCase {
  const char* fixture;
  // The source index that the fixture's streams record from.
  uint32_t source;
  // Paired with the fixture's recordings by position, so the order and the number must match the
  // file.
  std::vector<Expected> recorders;
};

class RecorderIdentity : public ::testing::TestWithParam<ServerCase> {};

// What each recorder is named by, from the stream, its client and, for those that
// name a library, the process: once when the process is the user's, once when /proc
// tells nothing (the process gone, or someone else's).
TEST_P(RecorderIdentity, EachRecorderIsNamedByItsProgramWithItsOwnPid) {
  const ServerCase& server = GetParam();
  const std::vector<Recording> recordings = readFixture(server.fixture);
  ASSERT_EQ(recordings.size(), server.recorders.size());
  for (size_t i = 0; i < recordings.size(); ++i) {
    const Recording& recording = recordings[i];
    const Expected& expected = server.recorders[i];
    ASSERT_EQ(recording.recorder, expected.recorder);
    for (const bool processKnown : {true, false}) {
      SCOPED_TRACE(recording.recorder + (processKnown ? " (process known)" : " (process unknown)"));
      // Fails the test if a pid other than the recording's own is asked for. A recorder that can
      // be named without its process need not cause a call.
      const ProcessLookup lookup = [&](uint32_t pid) -> std::optional<ProcessFacts> {
        EXPECT_EQ(pid, recording.pid);
        if (!processKnown) return std::nullopt;
        // argv0 comes from the fixture and the executable from the table. For arecord the
        // executable is "aplay" while the expected name is "arecord", so the executable alone
        // would not give the right name.
        return ProcessFacts{recording.argv0, expected.exe};
      };
      // A new tracker for each run, so that nothing learnt with the process known carries over to
      // the run without it.
      SourceOutputTracker tracker({}, lookup);
      tracker.clientChanged(recording.client.index, ApplicationProperties::of(recording.client.properties.get()));
      const pa_source_output_info info = outputInfo(recording.output);
      tracker.update(info.index, SourceOutputTracker::fromInfo(info));
      ASSERT_TRUE(tracker.inUse(server.source));
      const std::vector<DeviceUser> users{
          {processKnown ? expected.name : expected.nameWithoutProcess, recording.pid, expected.binary}};
      EXPECT_EQ(tracker.users(server.source), users);
    }
  }
}

// The columns follow Expected: recorder, executable, name, binary, name without the process. In
// the "rec" row the name is "SoX" in both runs although the executable is "sox", so the
// properties' name wins over the process. The suffix of the test name is chosen by position, so
// the PulseAudio case has to stay first.
INSTANTIATE_TEST_SUITE_P(Servers, RecorderIdentity,
                         ::testing::Values(ServerCase{"recorder-streams-pulseaudio.txt",
                                                      0,
                                                      {{"arecord", "aplay", "arecord", "aplay", "aplay"},
                                                       {"parecord", "pacat", "parecord", "pacat", "parecord"},
                                                       {"ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg"},
                                                       {"gst-launch-1.0 pulsesrc", "gst-launch-1.0", "gst-launch-1.0",
                                                        "gst-launch-1.0", "gst-launch-1.0"},
                                                       {"sox", "sox", "SoX", "sox", "SoX"},
                                                       {"rec", "sox", "SoX", "sox", "SoX"}}},
                                           ServerCase{"recorder-streams-pipewire.txt",
                                                      46,
                                                      {{"arecord", "aplay", "arecord", "aplay", "aplay"},
                                                       {"parecord", "pacat", "parecord", "pacat", "parecord"},
                                                       {"ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg", "ffmpeg"},
                                                       {"gst-launch-1.0 pulsesrc", "gst-launch-1.0", "gst-launch-1.0",
                                                        "gst-launch-1.0", "gst-launch-1.0"},
                                                       {"gst-launch-1.0 pipewiresrc", "gst-launch-1.0",
                                                        "gst-launch-1.0", "gst-launch-1.0", "gst-launch-1.0"},
                                                       {"sox", "sox", "SoX", "sox", "SoX"},
                                                       {"rec", "sox", "SoX", "sox", "SoX"},
                                                       {"pw-record", "pw-cat", "pw-record", "pw-cat", "pw-record"}}}),
                         [](const auto& info) { return std::string(info.index == 0 ? "PulseAudio" : "PipeWire"); });

// Each case stops the search for a name at a different step: the stream, the client, then the
// process. The pid and binary stay a pair even when the name comes from elsewhere: a stream with
// "7" and "seven" under a client with "8" and "eight" gives the client's name with 7 and "seven".
// The pid text must parse as a whole, so "7x" gives 0, not 7. With no process to ask, a library's
// name is kept rather than left empty.
TEST(ApplicationIdentity, TheNameFallsBackFromLibraryToProgramAndThePidKeepsItsBinary) {
  struct Case {
    const char* what;
    // Filled as name, pid, binary; the pid is still text here, as in a property list.
    ApplicationProperties stream;
    ApplicationProperties client;
    std::optional<ProcessFacts> process;
    DeviceUser user;
  };
  // Also given to cases whose properties already hold a usable name, which shows that the process
  // does not override it.
  const ProcessFacts ffmpeg{"ffmpeg", "ffmpeg"};
  for (const Case& c : {
           Case{"the stream's own name",
                {"Recorder", "7", "rec"},
                {"Client", "7", "rec"},
                ffmpeg,
                {"Recorder", 7, "rec"}},
           Case{"the client's, the stream saying nothing", {}, {"Client", "7", "cl"}, ffmpeg, {"Client", 7, "cl"}},
           Case{"the client's, the stream naming a library",
                {"Lavf60.3.100", "7", "ffmpeg"},
                {"Meeting", "7", "ffmpeg"},
                ffmpeg,
                {"Meeting", 7, "ffmpeg"}},
           Case{"the program, both naming a library",
                {"Lavf59.27.100", "7", "ffmpeg"},
                {"Lavf59.27.100", "7", "ffmpeg"},
                ProcessFacts{"my-recorder", "ffmpeg"},
                {"my-recorder", 7, "ffmpeg"}},
           Case{"the process's binary when the properties have none",
                {"ALSA plug-in [x]", "7", ""},
                {},
                std::nullopt,
                {"ALSA plug-in [x]", 7, ""}},
           Case{"the stream's pid and binary together, the client's differing",
                {"", "7", "seven"},
                {"Client", "8", "eight"},
                std::nullopt,
                {"Client", 7, "seven"}},
           Case{"no pid that parses", {"", "7x", ""}, {"", "", ""}, std::nullopt, {"", 0, ""}},
           Case{"a name like a library's that is not one", {"Lavfish", "", ""}, {}, ffmpeg, {"Lavfish", 0, ""}},
       }) {
    // Answers the same for every pid, so these cases check the result and not which pid was looked
    // up.
    const ProcessLookup lookup = [&](uint32_t) { return c.process; };
    EXPECT_EQ(identifyUser(c.stream, c.client, lookup), c.user) << c.what;
  }
}

// Output 30 on source 4 refers to client 9, of which nothing is known yet, so it first counts as a
// user with no name and pid 0. When the client's properties arrive, source 4 is returned as
// changed although the stream itself was not updated again.
TEST(ApplicationIdentity, AStreamWhoseClientIsLearntLaterIsRenamedOnItsSource) {
  // With no process to ask, the name can only come from the client.
  SourceOutputTracker tracker({}, [](uint32_t) { return std::nullopt; });
  SourceOutputTracker::Output native(4, true, false);
  native.client = 9;
  native.index = 30;
  EXPECT_EQ(tracker.update(30, native), std::vector<uint32_t>{4});
  EXPECT_EQ(tracker.users(4), (std::vector<DeviceUser>{{"", 0, ""}}));
  EXPECT_EQ(tracker.clientChanged(9, {"gst-launch-1.0", "4242", "gst-launch-1.0"}), std::vector<uint32_t>{4});
  EXPECT_EQ(tracker.users(4), (std::vector<DeviceUser>{{"gst-launch-1.0", 4242, "gst-launch-1.0"}}));
  // The same properties again change nobody.
  EXPECT_TRUE(tracker.clientChanged(9, {"gst-launch-1.0", "4242", "gst-launch-1.0"}).empty());
}

}  // namespace
}  // namespace pulse
}  // namespace hushgate
