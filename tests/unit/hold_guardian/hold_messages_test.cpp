// What the program tells its hold guardian, read back as the guardian reads
// it: in pieces of any size, with source names that are any bytes.
#include "hold_guardian/hold_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hushgate::guardian {
namespace {

using Names = std::vector<std::string>;

// The stream is cut without regard to record ends, so the reader has to keep an unfinished record
// between feeds.
TEST(HoldMessages, EachRecordReadsBackWhateverPiecesItComesIn) {
  const Names names = {"alsa_input.usb-Mic_1-00.analog-stereo", "a name\nwith a line", "%s%n<&>", "ü"};
  const std::string stream = holdMessage(names) + endMessage() + holdMessage({names[1]});
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}}) {
    SCOPED_TRACE(piece);
    HoldMessageReader reader;
    std::vector<Names> seen;
    for (size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, piece)));
      // Only a changed state is added, so many one-byte feeds still leave one entry per state.
      if (seen.empty() || seen.back() != reader.heldSources()) seen.push_back(reader.heldSources());
    }
    // Nothing held until a record is whole; then the hold, its end, the next hold.
    EXPECT_EQ(seen, (std::vector<Names>{{}, names, {}, {names[1]}}));
  }
  // Fed in one call, all three records are applied in order and only the last hold remains
  // visible.
  HoldMessageReader whole;
  ASSERT_TRUE(whole.feed(stream));
  EXPECT_EQ(whole.heldSources(), (Names{names[1]}));
}

TEST(HoldMessages, AHalfRecordChangesNothing) {
  HoldMessageReader reader;
  ASSERT_TRUE(reader.feed(holdMessage({"A", "B"})));
  const std::string end = endMessage();
  // All but the last byte: an incomplete record is no error, so feed still returns true.
  ASSERT_TRUE(reader.feed(std::string_view(end).substr(0, end.size() - 1)));
  EXPECT_EQ(reader.heldSources(), (Names{"A", "B"})) << "the program went before the end was whole";
}

TEST(HoldMessages, AStreamThatIsNoRecordOfOursKeepsTheLastHoldItWasSureOf) {
  struct Case {
    const char* label;
    std::string garbage;
  };
  // The lengths are given because a plain C string would stop at its first NUL.
  const Case cases[] = {
      {"record with no kind", std::string("\0", 1)},
      {"unknown kind", std::string("open\0A\0\0", 8)},
      {"end with names", std::string("end\0A\0\0", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HoldMessageReader reader;
    ASSERT_TRUE(reader.feed(holdMessage({"A"})));
    EXPECT_FALSE(reader.feed(c.garbage));
    // Refusal is lasting: even a well-formed end is now turned down, so the hold on "A" stays.
    EXPECT_FALSE(reader.feed(endMessage())) << "nothing more is believed";
    EXPECT_EQ(reader.heldSources(), (Names{"A"}));
  }
}

TEST(HoldMessages, AnEmptyOrNulNameIsNotSent) {
  HoldMessageReader reader;
  // The length 3 keeps the NUL inside the name. NULs also divide the record's fields, so such a
  // name could not be read back whole.
  ASSERT_TRUE(reader.feed(holdMessage({"", std::string("a\0b", 3), "C"})));
  EXPECT_EQ(reader.heldSources(), (Names{"C"}));
}

}  // namespace
}  // namespace hushgate::guardian
