// The held state of the pulse thread, driven as the server's replies drive it.
#include "platform/linux/pulse/held_sources.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/unit/pulse/source_info_builder.h"

namespace hushgate::pulse {
namespace {

// The held state of the pulse thread, driven as the server's replies drive it.
class HeldSourcesTest : public ::testing::Test {
 protected:
  static SourceSnapshot source(uint32_t index, bool mute, const std::string& serial = "1") {
    SourceSnapshot snapshot = InfoBuilder().mute(mute).snapshot();
    snapshot.index = index;
    snapshot.name = "mic" + std::to_string(index);
    snapshot.serial = serial;
    return snapshot;
  }

  // The first lists of a server with sources 7 (muted) and 9 (unmuted) and a monitor 8.
  void load() {
    SourceSnapshot monitor = InfoBuilder().monitorOf(3).snapshot();
    monitor.index = 8;
    held_.listAnswered(held_.listIssued(), {source(7, true), monitor, source(9, false)}, false);
    held_.setLoaded();
    ASSERT_FALSE(devices().empty());
    mic_ = devices().front();
  }

  // The held list, empty when it is not fresh.
  std::vector<AudioObjectID> devices() const {
    std::vector<AudioObjectID> result;
    if (std::optional<std::vector<AudioObjectID>> held = held_.freshDevices()) result.swap(*held);
    return result;
  }

  int muteChanges(const HeldSources::Update& update, AudioObjectID id) const {
    int count = 0;
    for (const HeldSources::Change& change : update.changes)
      count += change.id == id && change.address.selector == kAudioDevicePropertyMute ? 1 : 0;
    return count;
  }

  bool inUse_ = false;
  HeldSources held_{[this](uint32_t) { return inUse_; }};
  AudioObjectID mic_ = kAudioObjectUnknown;
};

TEST_F(HeldSourcesTest, ListsTheDevicesInIndexOrderWithoutMonitors) {
  load();
  const std::vector<AudioObjectID> listed = devices();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(held_.indexOf(listed[0]), 7u);
  EXPECT_EQ(held_.indexOf(listed[1]), 9u);
  EXPECT_TRUE(held_.isMonitor(8));
  ASSERT_NE(held_.fresh(listed[0]), nullptr);
  EXPECT_TRUE(held_.fresh(listed[0])->mute);
}

TEST_F(HeldSourcesTest, TheirUnmuteOurMuteTheirUnmuteReachesTheMuteListener) {
  load();
  // Their unmute: the event's fetch reads 0, and the lock answers with its mute.
  const HeldSources::Fetch theirFirst = held_.fetchIssued(7, true);
  const SourceSnapshot unmutedFirst = source(7, false);
  EXPECT_EQ(muteChanges(held_.fetchAnswered(theirFirst, &unmutedFirst), mic_), 1);
  held_.writeIssued(7);
  const HeldSources::Fetch afterOurs = held_.fetchIssued(7, false);
  held_.writeAcknowledged(7, mic_, true);
  // Their second unmute comes before the server answers the fetches of our write's
  // event and of theirs: every one of them reads 0, like the state held before our write.
  const HeldSources::Fetch ourEvent = held_.fetchIssued(7, true);
  const HeldSources::Fetch theirSecond = held_.fetchIssued(7, true);
  int calls = 0;
  for (const HeldSources::Fetch& fetch : {afterOurs, ourEvent, theirSecond}) {
    const SourceSnapshot unmuted = source(7, false);
    calls += muteChanges(held_.fetchAnswered(fetch, &unmuted), mic_);
  }
  EXPECT_GE(calls, 1);
  ASSERT_NE(held_.fresh(mic_), nullptr);
  EXPECT_FALSE(held_.fresh(mic_)->mute);
}

TEST_F(HeldSourcesTest, AChangeEventThatReadsUnmutedAlwaysCallsTheMuteListener) {
  load();
  const AudioObjectID unmutedMic = devices().back();
  const SourceSnapshot unmuted = source(9, false);
  const SourceSnapshot muted = source(7, true);
  EXPECT_EQ(muteChanges(held_.fetchAnswered(held_.fetchIssued(9, true), &unmuted), unmutedMic), 1);
  // Nothing to enforce: a muted source read again, or a fetch of our own.
  EXPECT_EQ(muteChanges(held_.fetchAnswered(held_.fetchIssued(7, true), &muted), mic_), 0);
  EXPECT_EQ(muteChanges(held_.fetchAnswered(held_.fetchIssued(9, false), &unmuted), unmutedMic), 0);
}

TEST_F(HeldSourcesTest, AnswersReadsOnlyWhileProvablyFresh) {
  load();
  const SourceSnapshot muted = source(7, true);
  // Something the server reported is on its way.
  const HeldSources::Fetch pending = held_.fetchIssued(7, true);
  EXPECT_EQ(held_.fresh(mic_), nullptr);
  held_.fetchAnswered(pending, &muted);
  EXPECT_NE(held_.fresh(mic_), nullptr);
  // A write the server will report by an event, and one it will not.
  EXPECT_TRUE(held_.expectsChange(7, false));
  EXPECT_FALSE(held_.expectsChange(7, true));
  // After our write, only the answer to a request sent after it counts.
  const HeldSources::Fetch beforeWrite = held_.fetchIssued(7, true);
  held_.writeIssued(7);
  held_.fetchAnswered(beforeWrite, &muted);
  EXPECT_EQ(held_.fresh(mic_), nullptr);
  held_.writeAcknowledged(7, mic_, true);
  EXPECT_EQ(held_.fresh(mic_), nullptr);
  held_.fetchAnswered(held_.fetchIssued(7, false), &muted);
  EXPECT_NE(held_.fresh(mic_), nullptr);
  // A write to another source leaves this one fresh.
  held_.writeIssued(9);
  EXPECT_NE(held_.fresh(mic_), nullptr);
  // The running state waits for the streams; the list for sources not held yet.
  held_.outputsFetchIssued();
  EXPECT_EQ(held_.freshRunning(mic_), std::nullopt);
  held_.outputsFetchAnswered();
  EXPECT_EQ(held_.freshRunning(mic_), false);
  const HeldSources::Fetch newSource = held_.fetchIssued(12, true);
  EXPECT_EQ(held_.freshDevices(), std::nullopt);
  EXPECT_NE(held_.fresh(mic_), nullptr);
  const SourceSnapshot plugged = source(12, false);
  EXPECT_TRUE(held_.fetchAnswered(newSource, &plugged).listChanged);
  EXPECT_EQ(devices().size(), 3u);
  // A list on its way may change anything.
  const uint64_t list = held_.listIssued();
  EXPECT_EQ(held_.fresh(mic_), nullptr);
  EXPECT_EQ(held_.freshDevices(), std::nullopt);
  held_.listFailed();
  EXPECT_EQ(held_.fresh(mic_), nullptr);
  held_.listAnswered(held_.listIssued(), {source(7, true), source(9, false), plugged}, true);
  EXPECT_NE(held_.fresh(mic_), nullptr);
  (void)list;
}

TEST_F(HeldSourcesTest, KnowsANewSourceFromItsFirstInfoWhileMoreOfItIsOnTheWay) {
  load();
  // A new source brings two events, each with its fetch; the first answer is in.
  const HeldSources::Fetch onChange = held_.fetchIssued(12, true);
  const HeldSources::Fetch onNew = held_.fetchIssued(12, true);
  const SourceSnapshot plugged = source(12, false);
  EXPECT_TRUE(held_.fetchAnswered(onChange, &plugged).listChanged);
  const AudioObjectID id = devices().back();
  EXPECT_EQ(held_.fresh(id), nullptr);
  ASSERT_NE(held_.known(id), nullptr);
  EXPECT_EQ(held_.known(id)->name, "mic12");
  // Neither our write nor a list on its way makes another object of it.
  held_.writeIssued(12);
  const uint64_t list = held_.listIssued();
  EXPECT_NE(held_.known(id), nullptr);
  held_.fetchAnswered(onNew, &plugged);
  held_.listAnswered(list, {source(7, true), source(9, false), plugged}, true);
  // Found in a reader's own list before any info came: nothing is known yet.
  HeldSources::Update update;
  const std::optional<AudioObjectID> listedFirst = held_.listed(source(14, false), update);
  ASSERT_TRUE(listedFirst);
  EXPECT_EQ(held_.known(*listedFirst), nullptr);
  // Another object at its index, or gone: nothing is known under the old id.
  const SourceSnapshot other = source(12, false, "2");
  held_.fetchAnswered(held_.fetchIssued(12, true), &other);
  EXPECT_EQ(held_.known(id), nullptr);
  const AudioObjectID second = *held_.listed(other, update);
  EXPECT_NE(held_.known(second), nullptr);
  held_.removed(12);
  EXPECT_EQ(held_.known(second), nullptr);
}

TEST_F(HeldSourcesTest, AReplugOrANewServerRetiresTheIdAndItsState) {
  load();
  // Removed and loaded again at its index: the listeners go, the reader is told.
  const HeldSources::Update removal = held_.removed(7);
  EXPECT_EQ(removal.gone, std::vector<AudioObjectID>{mic_});
  EXPECT_TRUE(removal.listChanged);
  EXPECT_EQ(held_.fresh(mic_), nullptr);
  EXPECT_EQ(held_.indexOf(mic_), std::nullopt);
  const SourceSnapshot replugged = source(7, false);
  EXPECT_TRUE(held_.fetchAnswered(held_.fetchIssued(7, true), &replugged).listChanged);
  const AudioObjectID second = devices().front();
  EXPECT_NE(second, mic_);
  // Another object at the index whose removal was not seen (its serial tells).
  const SourceSnapshot third = source(7, false, "2");
  const HeldSources::Update replaced = held_.fetchAnswered(held_.fetchIssued(7, true), &third);
  EXPECT_EQ(replaced.gone, std::vector<AudioObjectID>{second});
  EXPECT_TRUE(replaced.listChanged);
  EXPECT_FALSE(held_.sameObject(second, third));
  // Our write acknowledged for an object that went is not taken for the new one's.
  held_.writeIssued(7);
  EXPECT_TRUE(held_.writeAcknowledged(7, second, true).changes.empty());
  // The server went: every id with it.
  const std::vector<AudioObjectID> before = devices();
  EXPECT_EQ(held_.reset().size(), 2u);
  EXPECT_FALSE(held_.loaded());
  for (AudioObjectID id : before) EXPECT_EQ(held_.indexOf(id), std::nullopt);
  load();
  for (AudioObjectID id : devices()) EXPECT_EQ(std::find(before.begin(), before.end(), id), before.end());
}

TEST_F(HeldSourcesTest, AStreamReportsTheRunningStateOnceItChanged) {
  load();
  EXPECT_EQ(held_.runningMayHaveChanged(7), std::nullopt);
  inUse_ = true;
  const std::optional<HeldSources::Change> change = held_.runningMayHaveChanged(7);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->id, mic_);
  EXPECT_EQ(held_.freshRunning(mic_), true);
  EXPECT_EQ(held_.runningMayHaveChanged(8), std::nullopt);
}

}  // namespace
}  // namespace hushgate::pulse
