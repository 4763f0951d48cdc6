// The device properties a held source answers, from hand-built infos.
#include "platform/linux/pulse/source_properties.h"

#include <gtest/gtest.h>
#include <pulse/volume.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/linux/pulse/source_id_map.h"
#include "tests/unit/pulse/source_info_builder.h"

namespace hushgate::pulse {
namespace {

// Lets a test read a property in one expression. Callers that expect a value leave status out:
// std::get throws if the answer has another type, which fails the test. Callers that expect an
// error pass a pointer to see the result.
AudioPropertyValue read(const SourceSnapshot& source, AudioObjectPropertyAddress address, bool inUse = false,
                        OSStatus* status = nullptr) {
  AudioPropertyValue value;
  const OSStatus result = SourceProperties::read(source, inUse, address, value);
  if (status != nullptr) *status = result;
  return value;
}

TEST(SourceProperties, AnswerTheDeviceProperties) {
  const SourceSnapshot snapshot = InfoBuilder().ports(kTwoPorts, 0).mute(true).snapshot();
  EXPECT_EQ(std::get<std::string>(read(snapshot, {kAudioDevicePropertyDeviceUID, kInput, 0})), "alsa_input.usb-mic");
  EXPECT_EQ(std::get<std::string>(read(snapshot, {kAudioObjectPropertyName, kInput, 0})), "USB Mic");
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyMute, kInput, 0})), 1u);
  // Port ids are positions counted from 1: the active port is at position 0, so its id is 1.
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyDataSource, kInput, 0})), 1u);
  // Whether the source is in use is not part of the snapshot; the caller passes it in, and the
  // same snapshot answers 1 or 0 accordingly.
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyDeviceIsRunningSomewhere, kGlobal, 0}, true)), 1u);
  EXPECT_EQ(std::get<uint32_t>(read(snapshot, {kAudioDevicePropertyDeviceIsRunningSomewhere, kGlobal, 0}, false)), 0u);
  EXPECT_EQ(std::get<float>(read(snapshot, {kAudioDevicePropertyVolumeScalar, kInput, 1})), 1.0f);
}

TEST(SourceProperties, TranslateAPortIdToThePortsDescription) {
  // With two ports the valid ids are 1 and 2, so the cases below try 0 and 3 as the nearest ids
  // outside. The empty description of the second port brings out the fallback to "line".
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
    // The value goes both ways: it carries the port id in and the text out. On an error the output
    // stays empty.
    AudioPropertyValue value{AudioValueTranslation{c.id, std::nullopt}};
    EXPECT_EQ(
        SourceProperties::read(snapshot, false, {kAudioDevicePropertyDataSourceNameForIDCFString, kInput, 0}, value),
        c.status)
        << "port id " << c.id;
    EXPECT_EQ(std::get<AudioValueTranslation>(value).output, c.output) << "port id " << c.id;
  }
  // A value that holds no translation has no id to look up and no place for the answer, so it is
  // refused by its shape before any port matters.
  AudioPropertyValue notATranslation{uint32_t{1}};
  EXPECT_EQ(SourceProperties::read(snapshot, false, {kAudioDevicePropertyDataSourceNameForIDCFString, kInput, 0},
                                   notATranslation),
            kAudioHardwareBadPropertySizeError);
}

// Each row is an address the source must refuse: a volume it lacks, an element beyond those it
// answers, the output side, a property that is only announced, or one of another object. Element 2
// is refused although the source has two channels, as only the average and the first channel can
// be read.
TEST(SourceProperties, AnswerErrorsForWhatASourceDoesNotHave) {
  const SourceSnapshot withVolume = InfoBuilder().snapshot();
  const SourceSnapshot withoutVolume = InfoBuilder().volumes({}).snapshot();
  struct Case {
    const SourceSnapshot* source;
    AudioObjectPropertyAddress address;
  };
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
    // size() has to refuse the same addresses as read(), so that a caller asking for the size
    // first gets no promise the read then breaks.
    EXPECT_NE(SourceProperties::size(*c.source, c.address, size), kAudioNoError);
  }
}

TEST(SourceProperties, HaveOneInputStreamAndNoOutputStream) {
  const SourceSnapshot snapshot = InfoBuilder().snapshot();
  // Starts at 99 so that the 0 expected below must have been written by the call. An output side
  // without streams is a success with an empty list, unlike the output mute, which is an error.
  uint32_t input = 0, output = 99;
  ASSERT_EQ(SourceProperties::size(snapshot, {kAudioDevicePropertyStreams, kInput, 0}, input), kAudioNoError);
  ASSERT_EQ(SourceProperties::size(snapshot, {kAudioDevicePropertyStreams, kOutput, 0}, output), kAudioNoError);
  // One AudioObjectID of four bytes.
  EXPECT_EQ(input, 4u);
  EXPECT_EQ(output, 0u);
  EXPECT_EQ(std::get<std::vector<AudioObjectID>>(read(snapshot, {kAudioDevicePropertyStreams, kInput, 0})).size(), 1u);
}

// The answer depends on the address alone. The name is not among the constant ones, since a
// source's description can change while it exists.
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

}  // namespace
}  // namespace hushgate::pulse
