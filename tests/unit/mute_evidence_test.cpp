// The rule by which a mute switch is told working, missing or not shown yet:
// each case is what a device showed, in order, after the program began writing
// one value to it.
#include "engine/mute_evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hushgate {
namespace {

struct Step {
  enum Kind { Wrote, Read, Changed } kind;
  int32_t value;  // the status written, or the mute read
};

TEST(MuteEvidence, TheVerdictFollowsWhatTheDeviceShowed) {
  using V = MuteEvidence::Verdict;
  constexpr int32_t kRefused = kAudioHardwareUnspecifiedError;
  struct Case {
    const char* label;
    uint32_t wanted;
    std::vector<Step> steps;
    V expected;
  };
  const std::vector<Case> cases = {
      {"nothing written yet", 1, {}, V::NoSwitch},
      {"a read of the value without a write that took", 1, {{Step::Read, 1}}, V::NoSwitch},
      {"every write refused", 1, {{Step::Wrote, kRefused}, {Step::Wrote, kRefused}, {Step::Read, 1}}, V::NoSwitch},
      {"a change event without a write that took", 1, {{Step::Wrote, kRefused}, {Step::Changed, 1}}, V::NoSwitch},
      {"written and read back", 1, {{Step::Wrote, kAudioNoError}, {Step::Read, 1}}, V::Works},
      {"written and read back as 0", 0, {{Step::Wrote, kAudioNoError}, {Step::Read, 0}}, V::Works},
      {"written, not shown yet", 1, {{Step::Wrote, kAudioNoError}}, V::Open},
      {"written, read as the other value", 1, {{Step::Wrote, kAudioNoError}, {Step::Read, 0}}, V::Open},
      {"written, a read that failed", 1, {{Step::Wrote, kAudioNoError}, {Step::Read, -1}}, V::Open},
      {"written, a read of neither state", 1, {{Step::Wrote, kAudioNoError}, {Step::Read, 2}}, V::Open},
      // Another client unmuting as fast as it is muted: the change event shows the switch at work.
      {"written, then a change event read back as the other value",
       1,
       {{Step::Wrote, kAudioNoError}, {Step::Changed, 0}},
       V::Works},
      {"written, then a change event read as neither state",
       1,
       {{Step::Wrote, kAudioNoError}, {Step::Changed, 2}},
       V::Open},
      {"written, then a change event whose read failed",
       1,
       {{Step::Wrote, kAudioNoError}, {Step::Changed, -1}},
       V::Open},
      {"a change event before any write took shows nothing",
       1,
       {{Step::Changed, 1}, {Step::Wrote, kAudioNoError}},
       V::Open},
      {"the value read before the write took, then the write",
       1,
       {{Step::Read, 1}, {Step::Wrote, kAudioNoError}},
       V::Works},
      {"one refusal among accepted writes",
       1,
       {{Step::Wrote, kRefused}, {Step::Wrote, kAudioNoError}, {Step::Read, 1}},
       V::Works},
      {"contention: the other value now and then, the wanted one once",
       1,
       {{Step::Wrote, kAudioNoError}, {Step::Read, 0}, {Step::Read, 0}, {Step::Read, 1}, {Step::Read, 0}},
       V::Works},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MuteEvidence evidence(c.wanted);
    EXPECT_EQ(evidence.wanted(), c.wanted);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Wrote:
          evidence.wrote(step.value);
          break;
        case Step::Read:
          evidence.read(step.value);
          break;
        case Step::Changed:
          evidence.changed(step.value);
          break;
      }
    }
    EXPECT_EQ(evidence.verdict(), c.expected);
  }
}

}  // namespace
}  // namespace hushgate
