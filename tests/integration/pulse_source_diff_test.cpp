// The pure parts of the audio backend, on hand-built source infos: no server.
#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/proplist.h>
#include <pulse/volume.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/pulse/held_sources.h"
#include "platform/linux/pulse/listener_registry.h"
#include "platform/linux/pulse/server_socket_watch.h"
#include "platform/linux/pulse/source_diff.h"
#include "platform/linux/pulse/source_id_map.h"
#include "platform/linux/pulse/source_output_tracker.h"
#include "platform/linux/pulse/source_properties.h"
#include "platform/linux/pulse/source_snapshot.h"

namespace hushgate::pulse {
namespace {

// Short names for the scopes, used in the addresses below, which read {selector, scope, element}.
// Element 0 stands for the whole device; for the volume, element 1 is the first channel.
constexpr uint32_t kInput = kAudioObjectPropertyScopeInput;
constexpr uint32_t kOutput = kAudioObjectPropertyScopeOutput;
constexpr uint32_t kGlobal = kAudioObjectPropertyScopeGlobal;

// A pa_source_info as the server hands it out, with the port structs it points to.
class InfoBuilder {
 public:
  // The info starts zero-filled, and 0 is a valid sink index. Without PA_INVALID_INDEX in
  // monitor_of_sink each built source would therefore pass for the monitor of sink 0.
  InfoBuilder() {
    info_.index = 7;
    info_.name = "alsa_input.usb-mic";
    info_.description = "USB Mic";
    info_.monitor_of_sink = PA_INVALID_INDEX;
    volumes({PA_VOLUME_NORM, PA_VOLUME_NORM});
  }
  // The info holds raw pointers into this builder: ports points into portPointers_, those into
  // portInfos_, and the names into portStrings_. Hand a builder on by reference, because a copy's
  // info would still point into the original. `active` is a zero-based position that must lie
  // inside the list, or -1 for no active port. A second call replaces the whole list.
  InfoBuilder& ports(std::vector<std::pair<std::string, std::string>> ports, int active) {
    portStrings_ = std::move(ports);
    // Sized in one go, before the loop takes addresses of the elements: growing the vector later
    // could move them and leave portPointers_ dangling.
    portInfos_.assign(portStrings_.size(), pa_source_port_info{});
    portPointers_.clear();
    for (size_t i = 0; i < portStrings_.size(); ++i) {
      portInfos_[i].name = portStrings_[i].first.c_str();
      portInfos_[i].description = portStrings_[i].second.c_str();
      portPointers_.push_back(&portInfos_[i]);
    }
    // libpulse ends the port array with a null entry that n_ports does not count, so two ports
    // make three pointers and n_ports 2.
    portPointers_.push_back(nullptr);
    info_.ports = portPointers_.data();
    info_.n_ports = static_cast<uint32_t>(portStrings_.size());
    // A copy of the active port, as a server that does not point into its own array would give.
    if (active >= 0) {
      // The copy's address matches no entry of the port array, so code that looks for the active
      // port by comparing struct pointers finds nothing here; it has to go by the port's name.
      activeCopy_ = portInfos_[static_cast<size_t>(active)];
      info_.active_port = &activeCopy_;
    } else {
      info_.active_port = nullptr;
    }
    return *this;
  }
  // The number of values becomes the channel count, and an empty list makes a source without
  // volume. Nothing checks the size against the fixed array in pa_cvolume, so pass at most
  // PA_CHANNELS_MAX values.
  InfoBuilder& volumes(std::vector<pa_volume_t> raw) {
    info_.volume.channels = static_cast<uint8_t>(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) info_.volume.values[i] = raw[i];
    return *this;
  }
  InfoBuilder& mute(bool on) {
    info_.mute = on ? 1 : 0;
    return *this;
  }
  // Keeps the pointer, not the text, so the string must live until snapshot() has run; the tests
  // pass literals. nullptr stands for a server that sends no description.
  InfoBuilder& description(const char* text) {
    info_.description = text;
    return *this;
  }
  InfoBuilder& monitorOf(uint32_t sink) {
    info_.monitor_of_sink = sink;
    return *this;
  }
  // The tests often call this on a temporary builder and read the snapshot after the builder is
  // gone, so they also depend on fromInfo copying the strings instead of keeping the info's
  // pointers.
  SourceSnapshot snapshot() const { return SourceSnapshot::fromInfo(info_); }

 private:
  pa_source_info info_{};
  std::vector<std::pair<std::string, std::string>> portStrings_;
  std::vector<pa_source_port_info> portInfos_;
  std::vector<pa_source_port_info*> portPointers_;
  pa_source_port_info activeCopy_{};
};

const std::vector<std::pair<std::string, std::string>> kTwoPorts{{"analog-input-mic", "Microphone"},
                                                                 {"analog-input-linein", "Line In"}};

// Reads one property into a fresh value. A caller that passes no `status` does not see an error
// directly, but its std::get then throws if the value holds another type than the one it asks for.
AudioPropertyValue read(const SourceSnapshot& source, AudioObjectPropertyAddress address, bool inUse = false,
                        OSStatus* status = nullptr) {
  AudioPropertyValue value;
  const OSStatus result = SourceProperties::read(source, inUse, address, value);
  if (status != nullptr) *status = result;
  return value;
}

TEST(SourceSnapshot, CopiesTheInfoAndMapsTheActivePortByItsPosition) {
  const SourceSnapshot snapshot = InfoBuilder().ports(kTwoPorts, 1).snapshot();
  EXPECT_EQ(snapshot.index, 7u);
  EXPECT_EQ(snapshot.name, "alsa_input.usb-mic");
  EXPECT_EQ(snapshot.description, "USB Mic");
  EXPECT_FALSE(snapshot.isMonitor);
  ASSERT_EQ(snapshot.ports.size(), 2u);
  // The builder was given position 1 and the snapshot says 2: port ids count from 1, which leaves
  // 0 free to mean that no port is active.
  EXPECT_EQ(snapshot.activePort, 2u);
  EXPECT_EQ(snapshot.serial, "");
}

// Fills a pa_source_info by hand because InfoBuilder has no way to set a property list. The list
// belongs to the test, which frees it at the end; the check before that is an EXPECT, so a failure
// still reaches the free.
TEST(SourceSnapshot, TakesTheServersSerialWhereItGivesOne) {
  pa_source_info info{};
  info.monitor_of_sink = PA_INVALID_INDEX;
  info.proplist = pa_proplist_new();
  pa_proplist_sets(info.proplist, "object.serial", "4711");
  EXPECT_EQ(SourceSnapshot::fromInfo(info).serial, "4711");
  pa_proplist_free(info.proplist);
}

TEST(SourceSnapshot, HasNoActivePortWithoutPortsOrWithoutAnActiveOne) {
  EXPECT_EQ(InfoBuilder().snapshot().activePort, 0u);
  EXPECT_EQ(InfoBuilder().ports(kTwoPorts, -1).snapshot().activePort, 0u);
}

TEST(SourceSnapshot, AMonitorIsMarkedAndMissingStringsReadEmpty) {
  EXPECT_TRUE(InfoBuilder().monitorOf(3).snapshot().isMonitor);
  EXPECT_EQ(InfoBuilder().description(nullptr).snapshot().description, "");
}

// One raw volume and what it should read as: `main` is element 0, the average over the channels,
// and `channel1` is element 1. nullopt means that the source offers no such element.
struct VolumeCase {
  const char* what;
  std::vector<pa_volume_t> raw;
  std::optional<float> main;
  std::optional<float> channel1;
};

class SourceVolume : public ::testing::TestWithParam<VolumeCase> {};

// Element 0 is averaged first and clamped afterwards. With raw volumes of 3 and 0.5 times NORM the
// average is 1.75, which reads as 1.0; clamping each channel first would give 0.75. The half and
// quarter case gives (0.5 + 0.25) / 2 = 0.375. These fractions are exact in a float, so plain
// equality works.
TEST_P(SourceVolume, ReadsAsTheScalarOverNormClampedAtOne) {
  const SourceSnapshot snapshot = InfoBuilder().volumes(GetParam().raw).snapshot();
  EXPECT_EQ(snapshot.volumeScalar(0), GetParam().main);
  EXPECT_EQ(snapshot.volumeScalar(1), GetParam().channel1);
  // Holds for the two-channel cases as well: the second channel counts towards the average but has
  // no element of its own.
  EXPECT_EQ(snapshot.volumeScalar(2), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceVolume,
    ::testing::Values(VolumeCase{"full", {PA_VOLUME_NORM, PA_VOLUME_NORM}, 1.0f, 1.0f},
                      VolumeCase{"half and quarter", {PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 4}, 0.375f, 0.5f},
                      VolumeCase{"above full scale", {PA_VOLUME_NORM * 3, PA_VOLUME_NORM / 2}, 1.0f, 1.0f},
                      VolumeCase{"silent", {PA_VOLUME_MUTED}, 0.0f, 0.0f},
                      VolumeCase{"no volume", {}, std::nullopt, std::nullopt}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameterised test's name, so
      // "half and quarter" becomes "half_and_quarter".
      std::string name = info.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(SourceProperties, AnswerTheDeviceProperties) {
  const SourceSnapshot snapshot = InfoBuilder().ports(kTwoPorts, 0).mute(true).snapshot();
  EXPECT_EQ(std::get<std::string>(read(snapshot, {kAudioDevicePropertyDeviceUID, kInput, 0})), "alsa_input.usb-mic");
  EXPECT_EQ(std::get<std::string>(read(snapshot, {kAudioObjectPropertyName, kInput, 0})), "USB Mic");
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyMute, kInput, 0})), 1u);
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyDataSource, kInput, 0})), 1u);
  // Whether the source is in use is not part of the snapshot. The caller passes it in, so the same
  // snapshot answers 1 here and 0 on the next line.
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyDeviceIsRunningSomewhere, kGlobal, 0}, true)), 1u);
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyDeviceIsRunningSomewhere, kGlobal, 0}, false)), 0u);
  EXPECT_EQ(std::get<float>(read(snapshot, {kAudioDevicePropertyVolumeScalar, kInput, 1})), 1.0f);
}

TEST(SourceProperties, TranslateAPortIdToThePortsDescription) {
  const SourceSnapshot snapshot = InfoBuilder().ports({{"mic", "Microphone"}, {"line", ""}}, 0).snapshot();
  struct Case {
    uint32_t id;
    OSStatus status;
    std::optional<std::string> output;
  };
  // A port without a description is named by its name; ids outside the list are errors.
  for (const Case& c : {Case{1, kAudioNoError, "Microphone"}, Case{2, kAudioNoError, "line"},
                        Case{0, kAudioHardwareIllegalOperationError, std::nullopt},
                        Case{3, kAudioHardwareIllegalOperationError, std::nullopt}}) {
    // The value carries the question in and the answer out: the port id goes in as input and the
    // name comes back in output. For an id outside the list, output must stay empty.
    AudioPropertyValue value{AudioValueTranslation{c.id, std::nullopt}};
    EXPECT_EQ(
        SourceProperties::read(snapshot, false, {kAudioDevicePropertyDataSourceNameForIDCFString, kInput, 0}, value),
        c.status)
        << "port id " << c.id;
    EXPECT_EQ(std::get<AudioValueTranslation>(value).output, c.output) << "port id " << c.id;
  }
  // A value that holds no translation has no id to look up, so the read must refuse it with the
  // size error instead of treating the plain 1 as a port id.
  AudioPropertyValue notATranslation{uint32_t{1}};
  EXPECT_EQ(SourceProperties::read(snapshot, false, {kAudioDevicePropertyDataSourceNameForIDCFString, kInput, 0},
                                   notATranslation),
            kAudioHardwareBadPropertySizeError);
}

TEST(SourceProperties, AnswerErrorsForWhatASourceDoesNotHave) {
  // Both snapshots need names of their own, because the cases below keep pointers to them for the
  // whole loop.
  const SourceSnapshot withVolume = InfoBuilder().snapshot();
  const SourceSnapshot withoutVolume = InfoBuilder().volumes({}).snapshot();
  struct Case {
    const SourceSnapshot* source;
    AudioObjectPropertyAddress address;
  };
  // The default source has two channels and so volume elements 0 and 1, but not 2. Mute exists
  // only for the input scope at element 0. DeviceHasChanged is something the diff reports, not
  // something to read, and the device list is no property of a single source.
  for (const Case& c : {Case{&withoutVolume, {kAudioDevicePropertyVolumeScalar, kInput, 0}},
                        Case{&withoutVolume, {kAudioDevicePropertyVolumeScalar, kInput, 1}},
                        Case{&withVolume, {kAudioDevicePropertyVolumeScalar, kInput, 2}},
                        Case{&withVolume, {kAudioDevicePropertyMute, kOutput, 0}},
                        Case{&withVolume, {kAudioDevicePropertyVolumeScalar, kOutput, 1}},
                        Case{&withVolume, {kAudioDevicePropertyDataSource, kOutput, 0}},
                        Case{&withVolume, {kAudioDevicePropertyMute, kInput, 1}},
                        Case{&withVolume, {kAudioDevicePropertyDeviceHasChanged, kInput, 0}},
                        Case{&withVolume, {kAudioHardwarePropertyDevices, kGlobal, 0}},
                        Case{&withVolume, {fourCharCode("what"), kInput, 0}}}) {
    OSStatus status = kAudioNoError;
    read(*c.source, c.address, false, &status);
    EXPECT_NE(status, kAudioNoError) << fourCharCodeText(c.address.selector) << " " << fourCharCodeText(c.address.scope)
                                     << " " << c.address.element;
    uint32_t size = 0;
    // The size query has to fail for the same addresses as the read, so that a caller who asks for
    // the size first is not promised data that the read then refuses.
    EXPECT_NE(SourceProperties::size(*c.source, c.address, size), kAudioNoError);
  }
}

TEST(SourceProperties, HaveOneInputStreamAndNoOutputStream) {
  const SourceSnapshot snapshot = InfoBuilder().snapshot();
  // `output` starts at 99 so that the 0 expected below can only come from the call. The 4 expected
  // for the input scope is the size in bytes of one AudioObjectID.
  uint32_t input = 0, output = 99;
  ASSERT_EQ(SourceProperties::size(snapshot, {kAudioDevicePropertyStreams, kInput, 0}, input), kAudioNoError);
  ASSERT_EQ(SourceProperties::size(snapshot, {kAudioDevicePropertyStreams, kOutput, 0}, output), kAudioNoError);
  EXPECT_EQ(input, 4u);
  EXPECT_EQ(output, 0u);
  EXPECT_EQ(std::get<std::vector<AudioObjectID>>(read(snapshot, {kAudioDevicePropertyStreams, kInput, 0})).size(), 1u);
}

// neverChanges gets only the address and no snapshot, so its answer holds for every source alike.
// The streams count as fixed in both scopes, including the output scope, where the list is empty.
TEST(SourceProperties, OnlyTheUidAndTheStreamsNeverChangeForOneSource) {
  struct Case {
    AudioObjectPropertyAddress address;
    bool never;
  };
  for (const Case& c :
       {Case{{kAudioDevicePropertyDeviceUID, kInput, 0}, true}, Case{{kAudioDevicePropertyStreams, kInput, 0}, true},
        Case{{kAudioDevicePropertyStreams, kOutput, 0}, true}, Case{{kAudioObjectPropertyName, kInput, 0}, false},
        Case{{kAudioDevicePropertyMute, kInput, 0}, false}, Case{{kAudioDevicePropertyVolumeScalar, kInput, 0}, false},
        Case{{kAudioDevicePropertyDataSource, kInput, 0}, false},
        Case{{kAudioDevicePropertyDeviceIsRunningSomewhere, kGlobal, 0}, false}})
    EXPECT_EQ(SourceProperties::neverChanges(c.address), c.never) << fourCharCodeText(c.address.selector);
}

// `change` is applied to the later of two otherwise equal infos. `expected` is compared as a
// vector, so the order of the reported addresses matters as well as their number.
struct DiffCase {
  const char* what;
  std::function<void(InfoBuilder&)> change;
  std::vector<AudioObjectPropertyAddress> expected;
};

class SourceDiffTest : public ::testing::TestWithParam<DiffCase> {};

// Both sides start with the first port active and both channels at half volume, below full scale,
// where clamping cannot hide a change. Each builder owns its strings, so equal ports have
// different pointers, and only a comparison by content finds them equal.
TEST_P(SourceDiffTest, ReportsExactlyWhatChanged) {
  InfoBuilder before;
  before.ports(kTwoPorts, 0).volumes({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 2});
  InfoBuilder after;
  after.ports(kTwoPorts, 0).volumes({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 2});
  GetParam().change(after);
  EXPECT_EQ(SourceDiff::changes(before.snapshot(), after.snapshot()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceDiffTest,
    ::testing::Values(
        DiffCase{"nothing", [](InfoBuilder&) {}, {}},
        DiffCase{"mute", [](InfoBuilder& i) { i.mute(true); }, {{kAudioDevicePropertyMute, kInput, 0}}},
        DiffCase{"first_channel",
                 [](InfoBuilder& i) {
                   // The first channel falls from 0.5 to 0.25, so element 1 changes, and the
                   // average falls from 0.5 to 0.375, so element 0 changes too.
                   i.volumes({PA_VOLUME_NORM / 4, PA_VOLUME_NORM / 2});
                 },
                 {{kAudioDevicePropertyVolumeScalar, kInput, 0}, {kAudioDevicePropertyVolumeScalar, kInput, 1}}},
        DiffCase{"second_channel_only_moves_the_average",
                 [](InfoBuilder& i) {
                   // The average falls to 0.375 while the first channel stays at 0.5, so only
                   // element 0 is reported; the second channel has no element that could be.
                   i.volumes({PA_VOLUME_NORM / 2, PA_VOLUME_NORM / 4});
                 },
                 {{kAudioDevicePropertyVolumeScalar, kInput, 0}}},
        DiffCase{"volume_gone",
                 [](InfoBuilder& i) { i.volumes({}); },
                 {{kAudioDevicePropertyVolumeScalar, kInput, 0}, {kAudioDevicePropertyVolumeScalar, kInput, 1}}},
        DiffCase{"port_switch",
                 [](InfoBuilder& i) { i.ports(kTwoPorts, 1); },
                 {{kAudioDevicePropertyDataSource, kInput, 0}}},
        DiffCase{"port_lost_its_activity",
                 [](InfoBuilder& i) { i.ports(kTwoPorts, -1); },
                 {{kAudioDevicePropertyDataSource, kInput, 0}}},
        DiffCase{"port_list",
                 [](InfoBuilder& i) { i.ports({kTwoPorts[0]}, 0); },
                 {{kAudioDevicePropertyDeviceHasChanged, kInput, 0}}},
        DiffCase{"port_renamed",
                 [](InfoBuilder& i) {
                   // The port keeps its name and stays active under id 1; only its description
                   // differs. That counts as a change of the device and not of the data source.
                   i.ports({{"analog-input-mic", "Headset"}, kTwoPorts[1]}, 0);
                 },
                 {{kAudioDevicePropertyDeviceHasChanged, kInput, 0}}},
        DiffCase{"description",
                 [](InfoBuilder& i) { i.description("Renamed"); },
                 {{kAudioDevicePropertyDeviceHasChanged, kInput, 0}}},
        DiffCase{"mute_and_port",
                 [](InfoBuilder& i) {
                   // Two changes in one update give two entries, mute ahead of the data source.
                   i.mute(true);
                   i.ports(kTwoPorts, 1);
                 },
                 {{kAudioDevicePropertyMute, kInput, 0}, {kAudioDevicePropertyDataSource, kInput, 0}}}),
    [](const auto& info) { return std::string(info.param.what); });

// Twice and three times NORM both read as 1.0. The diff must compare the clamped scalars, since
// the raw values differ and would report a change that no reader could see.
TEST(SourceDiff, AVolumeAboveFullScaleThatStaysAboveIsNoChange) {
  const SourceSnapshot before = InfoBuilder().volumes({PA_VOLUME_NORM * 2, PA_VOLUME_NORM * 2}).snapshot();
  const SourceSnapshot after = InfoBuilder().volumes({PA_VOLUME_NORM * 3, PA_VOLUME_NORM * 3}).snapshot();
  EXPECT_TRUE(SourceDiff::changes(before, after).empty());
}

using Output = SourceOutputTracker::Output;

// An Output is written {source index, belongs to a client, corked}, and 30 is the stream's own
// index. A stream counts for source 4 only with that index, a client and no cork; each of the last
// three cases breaks one of these conditions.
TEST(SourceOutputTracker, OnlyAnUncorkedStreamOfAClientCountsAsUse) {
  struct Case {
    const char* what;
    Output output;
    bool inUse;
  };
  for (const Case& c : {Case{"application recording", {4, true, false}, true},
                        Case{"filter or loopback stream", {4, false, false}, false},
                        Case{"corked application stream", {4, true, true}, false},
                        Case{"stream on another source", {5, true, false}, false}}) {
    SourceOutputTracker tracker;
    tracker.update(30, c.output);
    EXPECT_EQ(tracker.inUse(4), c.inUse) << c.what;
  }
}

// update() returns the sources whose use may have changed. A stream whose source is still
// PA_INVALID_INDEX concerns none, so the result is empty until a later update names source 4.
TEST(SourceOutputTracker, AStreamThatNamesItsSourceOnlyLaterCountsFromThen) {
  SourceOutputTracker tracker;
  EXPECT_TRUE(tracker.update(30, {PA_INVALID_INDEX, true, false}).empty());
  EXPECT_FALSE(tracker.inUse(4));
  EXPECT_EQ(tracker.update(30, {4, true, false}), std::vector<uint32_t>{4});
  EXPECT_TRUE(tracker.inUse(4));
}

TEST(SourceOutputTracker, AMoveConcernsBothSourcesAndARemovalItsLastSource) {
  SourceOutputTracker tracker;
  tracker.update(30, {4, true, false});
  // The old source comes back along with the new one, because each of them may have changed its
  // running state.
  EXPECT_EQ(tracker.update(30, {5, true, false}), (std::vector<uint32_t>{4, 5}));
  EXPECT_FALSE(tracker.inUse(4));
  EXPECT_TRUE(tracker.inUse(5));
  EXPECT_EQ(tracker.remove(30), std::vector<uint32_t>{5});
  EXPECT_FALSE(tracker.inUse(5));
  // Removing a stream that is already gone reports no source and is no error.
  EXPECT_TRUE(tracker.remove(30).empty());
}

TEST(SourceOutputTracker, TwoStreamsKeepASourceInUseUntilBothEnd) {
  SourceOutputTracker tracker;
  tracker.update(30, {4, true, false});
  tracker.update(31, {4, true, false});
  tracker.remove(30);
  EXPECT_TRUE(tracker.inUse(4));
  // The second stream is only corked, not removed: that ends the use of the source just as a
  // removal does.
  tracker.update(31, {4, true, true});
  EXPECT_FALSE(tracker.inUse(4));
}

TEST(SourceIdMap, GivesEveryNewObjectAnIdNeverHandedOutBefore) {
  SourceIdMap map;
  std::set<AudioObjectID> handedOut;
  // Assigns an id for an object the map should take as new, and checks that it is at or above
  // kFirstId, was never handed out before and leads back to its index. `handedOut` keeps retired
  // ids too, so reuse is noticed at any later point.
  auto fresh = [&](uint32_t index, const std::string& identity) {
    const std::optional<SourceIdMap::Assigned> assigned = map.assign(index, identity);
    EXPECT_TRUE(assigned.has_value());
    // EXPECT_TRUE does not stop the lambda, so this return keeps the lines below from reading an
    // empty optional.
    if (!assigned) return kAudioObjectUnknown;
    EXPECT_GE(assigned->id, SourceIdMap::kFirstId);
    EXPECT_TRUE(handedOut.insert(assigned->id).second) << "id " << assigned->id << " handed out twice";
    EXPECT_EQ(map.indexOf(assigned->id), index);
    return assigned->id;
  };
  const AudioObjectID first = fresh(0, "mic");
  fresh(1, "line");
  // The same object seen again keeps its id.
  EXPECT_EQ(map.assign(0, "mic")->id, first);
  EXPECT_EQ(map.assign(0, "mic")->replaced, std::nullopt);
  // Unloaded and loaded again at its index under its name: a new object.
  EXPECT_EQ(map.retire(0), first);
  EXPECT_EQ(map.indexOf(first), std::nullopt);
  const AudioObjectID replugged = fresh(0, "mic");
  // Another object at the index, its removal not seen: the old id goes at once.
  const std::optional<SourceIdMap::Assigned> renamed = map.assign(0, "mic.2");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->replaced, replugged);
  EXPECT_TRUE(handedOut.insert(renamed->id).second);
  EXPECT_EQ(map.indexOf(replugged), std::nullopt);
  // A new server: every id goes, and its sources get new ones at the old indexes.
  EXPECT_EQ(map.retireAll().size(), 2u);
  // Four ids have been handed out by now. Two were retired earlier, one by the removal and one by
  // the replacement, and the last two went with retireAll.
  for (AudioObjectID id : handedOut) EXPECT_EQ(map.indexOf(id), std::nullopt);
  fresh(0, "mic");
  fresh(1, "line");
  // Another connection of the process never hands out one of these either.
  SourceIdMap other;
  // The second map is empty and sees the same index and name, yet must give a new id: ids are
  // unique across the process, not only within one map.
  EXPECT_FALSE(handedOut.contains(other.assign(0, "mic")->id));
  for (AudioObjectID reserved : {kAudioObjectUnknown, kAudioObjectSystemObject})
    EXPECT_EQ(map.indexOf(reserved), std::nullopt);
}

TEST(SourceIdMap, TellsObjectsApartByNameAndSerial) {
  EXPECT_NE(SourceIdMap::identity("mic", "41"), SourceIdMap::identity("mic", "42"));
  EXPECT_NE(SourceIdMap::identity("mic", ""), SourceIdMap::identity("mic.2", ""));
  // Simply joining name and serial would give "ab" for both pairs, so the identity has to keep the
  // boundary between them.
  EXPECT_NE(SourceIdMap::identity("a", "b"), SourceIdMap::identity("ab", ""));
}

// The held state of the pulse thread, driven as the server's replies drive it.
class HeldSourcesTest : public ::testing::Test {
 protected:
  // Builds the info of source `index`, named after it, so index 7 is "mic7". Calls with the same
  // index and serial describe the same object; another serial at that index stands for a different
  // object that took its place.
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
    // A failed ASSERT returns from load() only, so the calling test goes on with mic_ still
    // unknown. The check is here because front() on an empty list is undefined.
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
  // The callback ignores the index it is given, so inUse_ speaks for all sources at once. It is
  // read at each call, which lets a test flip it after load().
  HeldSources held_{[this](uint32_t) { return inUse_; }};
  AudioObjectID mic_ = kAudioObjectUnknown;
};

TEST_F(HeldSourcesTest, ListsTheDevicesInIndexOrderWithoutMonitors) {
  load();
  const std::vector<AudioObjectID> listed = devices();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(held_.indexOf(listed[0]), 7u);
  EXPECT_EQ(held_.indexOf(listed[1]), 9u);
  // The monitor is left out of the device list but still remembered as one, so later news about
  // index 8 can be recognised as a monitor's.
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
  // The answers arrive in the order of the requests, and all three read 0. Compared with the state
  // from before our write, which was also 0, none would look like a change, and the second unmute
  // would go unnoticed.
  for (const HeldSources::Fetch& fetch : {afterOurs, ourEvent, theirSecond}) {
    const SourceSnapshot unmuted = source(7, false);
    calls += muteChanges(held_.fetchAnswered(fetch, &unmuted), mic_);
  }
  // At least one call is required and more are allowed: an extra call only makes the listener look
  // again, while a missing one would leave the microphone open.
  EXPECT_GE(calls, 1);
  ASSERT_NE(held_.fresh(mic_), nullptr);
  EXPECT_FALSE(held_.fresh(mic_)->mute);
}

TEST_F(HeldSourcesTest, AChangeEventThatReadsUnmutedAlwaysCallsTheMuteListener) {
  load();
  const AudioObjectID unmutedMic = devices().back();
  const SourceSnapshot unmuted = source(9, false);
  const SourceSnapshot muted = source(7, true);
  // Source 9 is held as unmuted and reads unmuted again, so a plain diff is empty. The mute change
  // is reported all the same, because the fetch came from an event.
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
  // The source is held as muted, so writing 0 changes it and writing 1 does not.
  EXPECT_FALSE(held_.expectsChange(7, true));
  // After our write, only the answer to a request sent after it counts.
  const HeldSources::Fetch beforeWrite = held_.fetchIssued(7, true);
  held_.writeIssued(7);
  held_.fetchAnswered(beforeWrite, &muted);
  EXPECT_EQ(held_.fresh(mic_), nullptr);
  held_.writeAcknowledged(7, mic_, true);
  // The acknowledgement alone is not enough to make reads fresh again; that takes the answer to
  // the fetch issued after it.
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
  // This is an optional that holds false, a known answer, unlike the nullopt above, which says
  // that the answer is not known for now.
  EXPECT_EQ(held_.freshRunning(mic_), false);
  const HeldSources::Fetch newSource = held_.fetchIssued(12, true);
  // Index 12 is not held yet, so the list may be about to grow and cannot be given out, while the
  // sources already held stay readable.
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
  // A failed list does not bring the old state back: reads stay unanswered until a new list has
  // been issued and answered.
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
  // The list is fresh again, since index 12 is now held, but the source's own values are not while
  // its second fetch is pending. known() answers in that gap, as it is about which object the id
  // names and not about current values.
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
  // Index and name stay the same and only the serial differs, which is enough to make this another
  // object and retire the old id.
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
  // Name, index and serial are all the same as before. The new id follows from the removal having
  // been seen.
  EXPECT_NE(second, mic_);
  // Another object at the index whose removal was not seen (its serial tells).
  const SourceSnapshot third = source(7, false, "2");
  const HeldSources::Update replaced = held_.fetchAnswered(held_.fetchIssued(7, true), &third);
  EXPECT_EQ(replaced.gone, std::vector<AudioObjectID>{second});
  EXPECT_TRUE(replaced.listChanged);
  EXPECT_FALSE(held_.sameObject(second, third));
  // Our write acknowledged for an object that went is not taken for the new one's.
  held_.writeIssued(7);
  // The write went to index 7, but the acknowledgement names the id of the object that has since
  // been replaced, so it must not change what is held for the new one.
  EXPECT_TRUE(held_.writeAcknowledged(7, second, true).changes.empty());
  // The server went: every id with it.
  const std::vector<AudioObjectID> before = devices();
  EXPECT_EQ(held_.reset().size(), 2u);
  EXPECT_FALSE(held_.loaded());
  for (AudioObjectID id : before) EXPECT_EQ(held_.indexOf(id), std::nullopt);
  // After reset() the same object can be loaded again. The sources come back with their old
  // indexes and serials, and still none of their ids may equal an earlier one.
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
  // inUse_ is true for the monitor as well, but a monitor is not a listed device, so there is no
  // change to report.
  EXPECT_EQ(held_.runningMayHaveChanged(8), std::nullopt);
}

// What a listener proc gets through its data pointer. `registry` is needed only by registerAnother
// and stays null otherwise.
struct Calls {
  std::vector<AudioObjectID> objects;
  ListenerRegistry* registry = nullptr;
};

OSStatus recordCall(AudioObjectID object, uint32_t count, const AudioObjectPropertyAddress*, void* data) {
  EXPECT_EQ(count, 1u);
  static_cast<Calls*>(data)->objects.push_back(object);
  return 0;
}

// Calls back into the registry from inside notify(). That works only if notify() neither holds a
// non-recursive lock that add() also takes nor walks a container that add() may reallocate.
OSStatus registerAnother(AudioObjectID object, uint32_t, const AudioObjectPropertyAddress* address, void* data) {
  auto* calls = static_cast<Calls*>(data);
  calls->objects.push_back(object);
  calls->registry->add(object + 1, *address, &recordCall, data);
  return 0;
}

constexpr AudioObjectPropertyAddress kMute{kAudioDevicePropertyMute, kInput, 0};

TEST(ListenerRegistry, CallsOnlyTheExactRegistrationAndKeepsADuplicateOnce) {
  ListenerRegistry registry;
  Calls calls;
  registry.add(300, kMute, &recordCall, &calls);
  registry.add(300, kMute, &recordCall, &calls);
  registry.add(300, {kAudioDevicePropertyVolumeScalar, kInput, 1}, &recordCall, &calls);
  registry.notify(300, kMute);
  registry.notify(301, kMute);
  registry.notify(300, {kAudioDevicePropertyVolumeScalar, kInput, 0});
  // One entry in all: the duplicate registration is called once, object 301 has no listener, and
  // the volume listener is for element 1 while the notification is for element 0.
  EXPECT_EQ(calls.objects, std::vector<AudioObjectID>{300});
}

TEST(ListenerRegistry, DropsADevicesRegistrationsAndKeepsTheSystemObjects) {
  ListenerRegistry registry;
  Calls calls;
  const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices, kGlobal, 0};
  registry.add(kAudioObjectSystemObject, devices, &recordCall, &calls);
  registry.add(300, kMute, &recordCall, &calls);
  registry.add(301, kMute, &recordCall, &calls);
  EXPECT_EQ(registry.dropObject(300), 1u);
  EXPECT_EQ(registry.dropObject(300), 0u);
  registry.notify(300, kMute);
  EXPECT_TRUE(calls.objects.empty());
  registry.dropDevices();
  EXPECT_EQ(registry.count(301), 0u);
  registry.notify(kAudioObjectSystemObject, devices);
  EXPECT_EQ(calls.objects, std::vector<AudioObjectID>{kAudioObjectSystemObject});
}

TEST(ListenerRegistry, AProcMayRegisterAnotherListenerWhileItIsCalled) {
  ListenerRegistry registry;
  Calls calls{{}, &registry};
  registry.add(300, kMute, &registerAnother, &calls);
  registry.notify(300, kMute);
  registry.notify(301, kMute);
  // The first notification records 300 and registers a listener on 301; the second reaches that
  // new listener, which records 301.
  EXPECT_EQ(calls.objects, (std::vector<AudioObjectID>{300, 301}));
}

// Sets the environment for one test and puts it back afterwards.
class ScopedEnvironment {
 public:
  // A null value removes the variable for the length of the test. Each name may appear once: a
  // repeated one would be saved a second time with the value set here, and that one would win when
  // the destructor restores in order.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name);
      // The old value is copied into a string because the pointer from getenv may no longer be
      // valid once the variable is set again.
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ServerSocketWatch, WatchesTheSocketsAClientWouldTry) {
  struct Case {
    const char* server;
    const char* runtime;
    const char* xdg;
    std::vector<std::string> paths;
  };
  // PULSE_SERVER wins over both directories, even when, as with tcp, it leaves no socket to watch.
  // In a list, the prefix in braces is dropped, tcp entries are skipped and a bare path counts as
  // a socket. Without it, PULSE_RUNTIME_PATH gets "/native" appended, and failing that
  // XDG_RUNTIME_DIR gets "/pulse/native".
  for (const Case& c : {
           Case{"unix:/run/a/native", "/ignored", "/ignored", {"/run/a/native"}},
           Case{"{0123abcd}unix:/run/b/native tcp:localhost /run/c/native",
                nullptr,
                nullptr,
                {"/run/b/native", "/run/c/native"}},
           Case{"tcp:somewhere", "/ignored", nullptr, {}},
           Case{nullptr, "/run/pulse-here", "/run/user/7", {"/run/pulse-here/native"}},
           Case{nullptr, nullptr, "/run/user/7", {"/run/user/7/pulse/native"}},
           Case{nullptr, nullptr, nullptr, {}},
       }) {
    // Lives for one round of the loop, so each case starts from the real environment and not from
    // the values of the case before.
    ScopedEnvironment environment{
        {"PULSE_SERVER", c.server}, {"PULSE_RUNTIME_PATH", c.runtime}, {"XDG_RUNTIME_DIR", c.xdg}};
    EXPECT_EQ(ServerSocketWatch::socketPaths(), c.paths) << (c.server ? c.server : "no PULSE_SERVER");
  }
}

TEST(ServerSocketWatch, TellsWhenTheSocketAppearsInADirectoryMadeLater) {
  // A writable array and not a literal, because mkdtemp replaces the X characters in place. From
  // then on `pattern` holds the name of the real directory, which the last line removes.
  char pattern[] = "/tmp/hushgate-watch-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string directory = std::string(pattern) + "/pulse";
  const std::string socketPath = directory + "/native";
  ServerSocketWatch watch({socketPath});
  ASSERT_GE(watch.fd(), 0);
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  EXPECT_FALSE(watch.socketAppeared());
  // The directory did not exist when the watch was built, so the watch has to be armed again now
  // that it does, before anything happens inside it.
  watch.rearm();
  // Another file in the directory is not the socket.
  std::filesystem::create_directory(directory + "/other");
  EXPECT_FALSE(watch.socketAppeared());
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // bind() alone creates the socket file, so the test needs no listen() for the watch to have
  // something to see.
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(watch.socketAppeared());
  // Each appearance is told once: asking again without a new event answers false, although the
  // socket is still there.
  EXPECT_FALSE(watch.socketAppeared());
  // A server that comes back removes its old socket and binds a new one.
  ::close(listening);
  // Closing a Unix socket leaves its file behind, and bind() fails on a path that exists, so the
  // file must go before the second bind.
  std::filesystem::remove(socketPath);
  const int again = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(again, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(watch.socketAppeared());
  ::close(again);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace hushgate::pulse
