#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/audio_device.h"
#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

// The kinds differ in where a device ends up: InputOnly and Limited take a lock row, NotLockable
// goes to the section for inputs without lock, and OutputOnly is left out of the menu altogether.
enum class Kind { InputOnly, Limited, NotLockable, OutputOnly };

// The complete set of addresses watched on one device. Tests compare the listener count per
// address: 0 means not watched, 1 watched once, and a higher count would mean a later pass
// registered the same listener again.
const AudioObjectPropertyAddress kSixListeners[] = {kDataSourceAddress, kHasChangedAddress, kMuteAddress,
                                                    kRunningAddress,    kVolumeMainAddress, kVolumeChannel1Address};

class DeviceDiscovery : public AppFixture {
 protected:
  // Returns the simulator's id for the new device; keep it, since reads and writes in the
  // simulator go by id. Fields not set here stay at the simulator's defaults, so a NotLockable
  // device differs from a default one only in its mute behaviour.
  AudioObjectID add(Kind kind, const std::string& uid, const std::string& name) {
    if (kind == Kind::InputOnly || kind == Kind::Limited) return addMicrophone(uid, name, kind == Kind::InputOnly);
    sim::SimAudioDevice device;
    device.uid = uid;
    device.name = name;
    if (kind == Kind::NotLockable) device.muteBehaviour = sim::MuteBehaviour::Missing;
    if (kind == Kind::OutputOnly) {
      // With no input streams the device is no microphone at all, which is a different case from
      // an input whose mute is missing.
      device.inputStreams = 0;
      device.outputStreams = 2;
    }
    return sim.audio().addDevice(device);
  }

  int rowOf(const std::string& uid) const { return delegate->microphones().indexForUid(uid); }

  // Searches the whole call log from its beginning, so calls made during start() count as well,
  // whatever their kind.
  bool examined(AudioObjectID id) {
    for (const auto& call : sim.audio().calls())
      if (call.object == id) return true;
    return false;
  }
};

// What one visible row must look like. A limited row carries the info icon, both note lines and
// their separator, and its inputOnly entry in the table is false.
struct RowLayout {
  std::string title;
  bool limited;
};

// Devices are named after their position in the list, so "Dev 3" in an expectation is the fourth
// device, counting also those that get no row.
struct LayoutCase {
  const char* name;
  std::vector<Kind> devices;
  std::string lockAllTitle;
  std::string unlockAllTitle;
  // None: the separator and "Lock specific microphones" are hidden.
  std::optional<std::string> specificTitle;
  // The rows whose entries are shown.
  std::vector<RowLayout> shownRows;
  // Expected titles in device order; when empty, the section's separator and header must be hidden
  // too.
  std::vector<std::string> otherTitles;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct. It has to stay in the same namespace as the type.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryLayout : public DeviceDiscovery, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DiscoveryLayout, LaysOutTheMicrophoneSection) {
  const LayoutCase& c = GetParam();
  for (std::size_t i = 0; i < c.devices.size(); ++i)
    add(c.devices[i], "uid-" + std::to_string(i), "Dev " + std::to_string(i));
  start();
  const StatusMenuItems& items = delegate->items();

  EXPECT_EQ(items.lockAllItem->title(), c.lockAllTitle);
  EXPECT_EQ(items.unlockAllItem->title(), c.unlockAllTitle);
  EXPECT_EQ(items.lockSpecificSeparator->isHidden(), !c.specificTitle);
  EXPECT_EQ(items.lockSpecificItem->isHidden(), !c.specificTitle);
  if (c.specificTitle) {
    EXPECT_EQ(items.lockSpecificItem->title(), *c.specificTitle);
  }

  for (std::size_t i = 0; i < static_cast<std::size_t>(MicrophoneCapacity); ++i) {
    SCOPED_TRACE(i);
    const bool shown = i < c.shownRows.size();
    EXPECT_EQ(items.micItems[i]->isHidden(), !shown);
    if (!shown) continue;
    const RowLayout& row = c.shownRows[i];
    EXPECT_EQ(items.micItems[i]->title(), row.title);
    EXPECT_EQ(items.micItems[i]->offStateImage(), row.limited ? delegate->images().iconInfoImage : nullptr);
    EXPECT_EQ(items.micNoteItems[i]->isHidden(), !row.limited);
    EXPECT_EQ(items.micNote2Items[i]->isHidden(), !row.limited);
    EXPECT_EQ(items.micNoteSeparators[i]->isHidden(), !row.limited);
    EXPECT_EQ(delegate->microphones()[i].inputOnly, !row.limited);
  }

  EXPECT_EQ(items.otherMicSeparator->isHidden(), c.otherTitles.empty());
  EXPECT_EQ(items.otherMicHeaderItem->isHidden(), c.otherTitles.empty());
  EXPECT_EQ(items.otherMicHeaderItem->title(), "Audio input devices without lock");
  for (std::size_t i = 0; i < static_cast<std::size_t>(MicrophoneCapacity); ++i) {
    SCOPED_TRACE(i);
    const bool shown = i < c.otherTitles.size();
    EXPECT_EQ(items.otherMicItems[i]->isHidden(), !shown);
    if (shown) {
      EXPECT_EQ(items.otherMicItems[i]->title(), c.otherTitles[i]);
    }
  }
}

// The item stays visible with this title when nothing can be locked; it is hidden only when a
// single InputOnly microphone is named by the Lock All entry itself.
const std::string kNone = "No lockable microphones connected";
const std::string kSpecific = "Lock specific microphones";

// Only lockable microphones decide the titles: one InputOnly beside a NotLockable still gives
// "Lock 'Dev 1'", while one Limited keeps "Lock All" and its own row with the notes. In
// SeveralInListOrder, Dev 0 is output only and vanishes, Dev 1, 3 and 4 become rows 0, 1 and 2,
// and Dev 2 goes to the other section. The names from the last argument become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryLayout,
    ::testing::Values(
        LayoutCase{"NoDevice", {}, "Lock All", "Unlock All", kNone, {}, {}},
        LayoutCase{"OnlyNonLockable",
                   {Kind::NotLockable, Kind::OutputOnly, Kind::NotLockable},
                   "Lock All",
                   "Unlock All",
                   kNone,
                   {},
                   {"Dev 0", "Dev 2"}},
        LayoutCase{"OneInputOnly", {Kind::InputOnly}, "Lock 'Dev 0'", "Unlock 'Dev 0'", std::nullopt, {}, {}},
        LayoutCase{"OneInputOnlyBesideNonLockable",
                   {Kind::NotLockable, Kind::InputOnly},
                   "Lock 'Dev 1'",
                   "Unlock 'Dev 1'",
                   std::nullopt,
                   {},
                   {"Dev 0"}},
        LayoutCase{"OneLimited", {Kind::Limited}, "Lock All", "Unlock All", kSpecific, {{"Dev 0", true}}, {}},
        LayoutCase{"SeveralInListOrder",
                   {Kind::OutputOnly, Kind::InputOnly, Kind::NotLockable, Kind::Limited, Kind::InputOnly},
                   "Lock All",
                   "Unlock All",
                   kSpecific,
                   {{"Dev 1", false}, {"Dev 3", true}, {"Dev 4", false}},
                   {"Dev 2"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceDiscovery, OutputOnlyDevicesAreNeitherListedNorWatched) {
  const AudioObjectID speaker = add(Kind::OutputOnly, "spk", "Speaker");
  add(Kind::InputOnly, "mic", "Mic");
  start();
  EXPECT_EQ(static_cast<int>(delegate->microphones().size()), 1);
  EXPECT_EQ(rowOf("spk"), -1);
  for (const auto& address : kSixListeners) EXPECT_EQ(sim.audio().listenerCount(speaker, address), 0);
}

// The rule under test: a microphone that comes back follows the other rows if they all agree, and
// its saved memory if they are mixed or if there are none.
struct ReplugCase {
  const char* name;
  std::vector<bool> othersLocked;
  // The memory stores "unlocked", so true here means the device was last left open.
  bool memoryUnlocked;
  bool comesBackLocked;
};

void PrintTo(const ReplugCase& c, std::ostream* os) { *os << c.name; }

class Replug : public DeviceDiscovery, public ::testing::WithParamInterface<ReplugCase> {};

TEST_P(Replug, ADeviceBackUnderANewIdFollowsTheTable) {
  const ReplugCase& c = GetParam();
  for (std::size_t i = 0; i < c.othersLocked.size(); ++i) {
    const std::string uid = "other-" + std::to_string(i);
    add(Kind::InputOnly, uid, "Other " + std::to_string(i));
    sim.defaults().presetDeviceUnlocked(uid, !c.othersLocked[i]);
  }
  const AudioObjectID first = add(Kind::InputOnly, "plug", "Headset");
  sim.defaults().presetDeviceUnlocked("plug", !c.comesBackLocked);
  start();
  sim.audio().removeDevice(first);
  settle();
  ASSERT_EQ(rowOf("plug"), -1);
  sim.defaults().presetDeviceUnlocked("plug", c.memoryUnlocked);

  const AudioObjectID again = add(Kind::InputOnly, "plug", "Headset");
  settle();

  ASSERT_NE(again, first);
  const int row = rowOf("plug");
  ASSERT_GE(row, 0);
  const auto i = static_cast<std::size_t>(row);
  EXPECT_EQ(delegate->microphones()[i].deviceId, again);
  EXPECT_EQ(delegate->microphones()[i].locked, c.comesBackLocked);
  EXPECT_EQ(delegate->microphones()[i].accessState, c.comesBackLocked ? AccessLocked : AccessUnlocked);
  EXPECT_EQ(sim.audio().device(again)->mute, c.comesBackLocked ? 1u : 0u);
  for (const auto& address : kSixListeners) EXPECT_EQ(sim.audio().listenerCount(again, address), 1);
}

// For example, others {true, false} disagree, so memoryUnlocked = false brings the device back
// locked; others {false} agree on open, so the same memory is ignored and it comes back unlocked.
INSTANTIATE_TEST_SUITE_P(Cases, Replug,
                         ::testing::Values(ReplugCase{"AllLockedIgnoresMemory", {true, true}, true, true},
                                           ReplugCase{"NoneLockedIgnoresMemory", {false}, false, false},
                                           ReplugCase{"MixedMemoryUnlocked", {true, false}, true, false},
                                           ReplugCase{"MixedMemoryLocked", {true, false}, false, true},
                                           ReplugCase{"LoneMicrophoneMemoryUnlocked", {}, true, false},
                                           ReplugCase{"LoneMicrophoneMemoryLocked", {}, false, true}),
                         [](const ::testing::TestParamInfo<ReplugCase>& info) { return std::string(info.param.name); });

// Unplugged and plugged in again before a pass could run: the pass finds the
// UID at its row under a new id. The row stays locked, and the device under
// its new id is watched and enforced.
TEST_F(DeviceDiscovery, AReplugWithinOnePassStaysLockedAndEnforced) {
  const AudioObjectID first = add(Kind::InputOnly, "usb", "USB mic");
  add(Kind::InputOnly, "desk", "Desk mic");
  sim.defaults().presetDeviceUnlocked("desk", true);
  start();
  markAnnouncements();

  const AudioObjectID again = sim.audio().replugDevice(first, 0);
  settle();

  ASSERT_NE(again, first);
  ASSERT_EQ(rowOf("usb"), 0);
  EXPECT_EQ(delegate->microphones()[0].deviceId, again);
  EXPECT_TRUE(delegate->microphones()[0].locked);
  EXPECT_EQ(delegate->microphones()[0].accessState, AccessLocked);
  EXPECT_EQ(sim.audio().device(again)->mute, 1u);
  for (const auto& address : kSixListeners) EXPECT_EQ(sim.audio().listenerCount(again, address), 1);
  EXPECT_TRUE(logSinceMark().empty());

  sim.audio().setMute(again, 0);
  settle();
  EXPECT_EQ(sim.audio().device(again)->mute, 1u);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'USB mic' was denied access."}));
}

struct ReconnectCase {
  const char* name;
  // The pass between sees an empty list, as after a lost server connection.
  bool throughEmptyList;
};

void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << c.name; }

class Reconnect : public DeviceDiscovery, public ::testing::WithParamInterface<ReconnectCase> {};

// A new audio server: every id changes at once and every device comes back
// unmuted. Each locked microphone is locked again by its UID; the open one keeps
// the mute the user gave it.
TEST_P(Reconnect, EveryLockedMicrophoneIsLockedAgainByUid) {
  add(Kind::InputOnly, "left", "Left mic");
  const AudioObjectID open = add(Kind::Limited, "open", "Open mic");
  add(Kind::InputOnly, "right", "Right mic");
  sim.defaults().presetDeviceUnlocked("open", true);
  start();
  sim.audio().setMute(open, 1);
  settle();

  std::vector<AudioObjectID> ids;
  if (GetParam().throughEmptyList) {
    std::vector<sim::SimAudioDevice> devices;
    for (AudioObjectID id : sim.audio().deviceIds()) {
      devices.push_back(*sim.audio().device(id));
      sim.audio().removeDevice(id);
    }
    settle();
    ASSERT_EQ(static_cast<int>(delegate->microphones().size()), 0);
    for (sim::SimAudioDevice device : devices) {
      device.id.reset();
      if (device.uid != "open") device.mute = 0;
      ids.push_back(sim.audio().addDevice(device));
    }
  } else {
    ids = sim.audio().renumberDevices();
    sim.audio().setMute(ids[0], 0);
    sim.audio().setMute(ids[2], 0);
  }
  settle();

  ASSERT_EQ(static_cast<int>(delegate->microphones().size()), 3);
  const struct {
    const char* uid;
    bool locked;
    uint32_t mute;
  } expected[] = {{"left", true, 1}, {"open", false, 1}, {"right", true, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].uid);
    EXPECT_EQ(delegate->microphones()[i].uid, expected[i].uid);
    EXPECT_EQ(delegate->microphones()[i].deviceId, ids[i]);
    EXPECT_EQ(delegate->microphones()[i].locked, expected[i].locked);
    EXPECT_EQ(sim.audio().device(ids[i])->mute, expected[i].mute);
    for (const auto& address : kSixListeners) EXPECT_EQ(sim.audio().listenerCount(ids[i], address), 1);
  }
  sim.audio().setMute(ids[2], 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids[2])->mute, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reconnect,
                         ::testing::Values(ReconnectCase{"AllIdsAtOnce", false},
                                           ReconnectCase{"ThroughAnEmptyList", true}),
                         [](const ::testing::TestParamInfo<ReconnectCase>& info) {
                           return std::string(info.param.name);
                         });

struct KeepMuteCase {
  const char* name;
  // The muted microphone is plugged in now rather than found again.
  bool plugged;
  // For a plugged device this selects why it comes up unlocked: {false} because the rest are open,
  // {true, false} because the rest are mixed and the memory decides.
  std::vector<bool> othersLocked;
};

void PrintTo(const KeepMuteCase& c, std::ostream* os) { *os << c.name; }

class PassKeepsMute : public DeviceDiscovery, public ::testing::WithParamInterface<KeepMuteCase> {};

// An unlocked microphone that another client muted stays muted through a pass;
// only the user's own "Unlocked" unmutes it.
TEST_P(PassKeepsMute, AnUnlockedMicrophoneMutedElsewhereStaysMuted) {
  const KeepMuteCase& c = GetParam();
  for (std::size_t i = 0; i < c.othersLocked.size(); ++i) {
    const std::string uid = "other-" + std::to_string(i);
    add(Kind::InputOnly, uid, "Other " + std::to_string(i));
    sim.defaults().presetDeviceUnlocked(uid, !c.othersLocked[i]);
  }
  sim.defaults().presetDeviceUnlocked("muted", true);
  sim::SimAudioDevice device;
  device.uid = "muted";
  device.name = "Muted mic";
  device.mute = 1;
  AudioObjectID mic = kAudioObjectUnknown;
  if (!c.plugged) mic = sim.audio().addDevice(device);
  start();
  if (!c.plugged) {
    perform(lockOffActionName(rowOf("muted")));
    sim.audio().setMute(mic, 1);
    settle();
  }

  // A device is plugged in: a pass runs over every row.
  if (c.plugged)
    mic = sim.audio().addDevice(device);
  else
    add(Kind::InputOnly, "new", "New mic");
  settle();
  const int row = rowOf("muted");
  ASSERT_GE(row, 0);
  EXPECT_FALSE(delegate->microphones()[static_cast<std::size_t>(row)].locked);
  EXPECT_EQ(sim.audio().device(mic)->mute, 1u);

  perform(lockOffActionName(row));
  EXPECT_EQ(sim.audio().device(mic)->mute, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassKeepsMute,
                         ::testing::Values(KeepMuteCase{"FoundAgainBesideALockedRow", false, {true}},
                                           KeepMuteCase{"FoundAgainAlone", false, {}},
                                           KeepMuteCase{"PluggedWhileNoneLocked", true, {false}},
                                           KeepMuteCase{"PluggedWithMemoryUnlocked", true, {true, false}}),
                         [](const ::testing::TestParamInfo<KeepMuteCase>& info) {
                           return std::string(info.param.name);
                         });

// Devices arrive in one burst; the first pass that sees them mutes every device
// to be locked as soon as its UID is read: its first write is the mute, before
// anything is read from the devices after it, and no 0 is ever written to it.
TEST_F(DeviceDiscovery, APassMutesEachDeviceToBeLockedBeforeReadingOn) {
  const AudioObjectID kept = add(Kind::InputOnly, "kept", "Kept mic");
  add(Kind::InputOnly, "open", "Open mic");
  sim.defaults().presetDeviceUnlocked("open", true);
  sim.defaults().presetDeviceUnlocked("new-b", true);
  start();
  const std::size_t mark = sim.audio().calls().size();

  const AudioObjectID keptAgain = sim.audio().replugDevice(kept, 0);
  const AudioObjectID newA = add(Kind::Limited, "new-a", "New A");
  const AudioObjectID newB = add(Kind::InputOnly, "new-b", "New B");
  const AudioObjectID newC = add(Kind::InputOnly, "new-c", "New C");
  settle();

  // The first pass after the burst, alone.
  const std::vector<sim::SimAudioHardware::Call> all = sim.audio().calls();
  std::vector<sim::SimAudioHardware::Call> pass;
  int listReads = 0;
  for (std::size_t i = mark; i < all.size(); ++i) {
    if (all[i].object == kAudioObjectSystemObject && all[i].kind == sim::SimAudioHardware::CallKind::Get &&
        ++listReads == 2)
      break;
    pass.push_back(all[i]);
  }
  const std::vector<AudioObjectID> order = sim.audio().deviceIds();
  ASSERT_EQ(order, (std::vector<AudioObjectID>{keptAgain, order[1], newA, newB, newC}));
  const auto firstCall = [&](AudioObjectID device) {
    for (std::size_t i = 0; i < pass.size(); ++i)
      if (pass[i].object == device) return i;
    return pass.size();
  };
  for (std::size_t position : {0u, 2u, 4u}) {
    const AudioObjectID device = order[position];
    SCOPED_TRACE(device);
    std::size_t firstWrite = pass.size();
    for (std::size_t i = 0; i < pass.size(); ++i) {
      if (pass[i].object != device || pass[i].kind != sim::SimAudioHardware::CallKind::Set) continue;
      if (firstWrite == pass.size()) firstWrite = i;
      EXPECT_EQ(pass[i].value, AudioPropertyValue{1u}) << "call " << i;
    }
    ASSERT_LT(firstWrite, pass.size());
    EXPECT_EQ(pass[firstWrite].address, kMuteAddress);
    // Before it, only its stream count and UID were read.
    for (std::size_t i = 0; i < firstWrite; ++i) {
      if (pass[i].object != device) continue;
      const uint32_t selector = pass[i].address.selector;
      EXPECT_TRUE(selector == kAudioDevicePropertyStreams || selector == kAudioDevicePropertyDeviceUID) << i;
    }
    for (std::size_t later = position + 1; later < order.size(); ++later)
      EXPECT_LT(firstWrite, firstCall(order[later])) << "device at " << later;
  }
  // A device held under its id needs no mute: its reads wait until every one
  // that may need it has had it.
  for (AudioObjectID device : {keptAgain, newA, newC}) {
    std::size_t firstWrite = 0;
    while (firstWrite < pass.size() &&
           !(pass[firstWrite].object == device && pass[firstWrite].kind == sim::SimAudioHardware::CallKind::Set))
      ++firstWrite;
    EXPECT_LT(firstWrite, firstCall(order[1])) << device;
  }
  EXPECT_EQ(sim.audio().device(keptAgain)->mute, 1u);
  EXPECT_EQ(sim.audio().device(newA)->mute, 1u);
  EXPECT_EQ(sim.audio().device(newC)->mute, 1u);
  EXPECT_EQ(sim.audio().device(newB)->mute, 0u);
  EXPECT_FALSE(delegate->microphones()[static_cast<std::size_t>(rowOf("new-b"))].locked);
}

// While the list cannot be read, the table stays as it was and stays enforced;
// the list is read again shortly, and a device that came meanwhile is found.
TEST_F(DeviceDiscovery, AListThatCannotBeReadKeepsTheTableEnforced) {
  const AudioObjectID mic = add(Kind::InputOnly, "mic", "Desk mic");
  add(Kind::InputOnly, "open", "Open mic");
  sim.defaults().presetDeviceUnlocked("open", true);
  start();
  markAnnouncements();

  sim.audio().setDeviceListFails(true);
  settle();
  EXPECT_EQ(static_cast<int>(delegate->microphones().size()), 2);
  EXPECT_EQ(delegate->items().micItems[0]->title(), "Desk mic");
  EXPECT_FALSE(delegate->items().micItems[0]->isHidden());
  EXPECT_EQ(delegate->items().lockSpecificItem->title(), "Lock specific microphones");
  sim.audio().setMute(mic, 0);
  settle();
  EXPECT_EQ(sim.audio().device(mic)->mute, 1u);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Desk mic' was denied access."}));

  const AudioObjectID late = add(Kind::InputOnly, "late", "Late mic");
  settle();
  sim.audio().setDeviceListFails(false, false);
  sim.runLoop().advanceBy(0.5);
  EXPECT_EQ(rowOf("late"), 2);
  EXPECT_EQ(sim.audio().device(late)->mute, 1u);
}

// A device id names one device for good: a held device whose stream count and
// UID cannot be read for one pass keeps its row and its lock, rather than
// leaving the table and coming back as new (here: unlocked, like the rest).
TEST_F(DeviceDiscovery, AHeldDeviceKeepsItsRowThroughReadsThatFail) {
  const AudioObjectID locked = add(Kind::InputOnly, "locked", "Locked mic");
  const AudioObjectID open = add(Kind::InputOnly, "open", "Open mic");
  sim.defaults().presetDeviceUnlocked("open", true);
  start();
  for (uint32_t selector : {kAudioDevicePropertyStreams, kAudioDevicePropertyDeviceUID})
    sim.audio().setReadFails(locked, selector, true);
  sim.audio().markChanged(open);
  settle();
  EXPECT_EQ(rowOf("locked"), 0);
  EXPECT_TRUE(delegate->microphones()[0].locked);
  for (uint32_t selector : {kAudioDevicePropertyStreams, kAudioDevicePropertyDeviceUID})
    sim.audio().setReadFails(locked, selector, false);
  sim.audio().markChanged(open);
  settle();
  EXPECT_TRUE(delegate->microphones()[static_cast<std::size_t>(rowOf("locked"))].locked);
  sim.audio().setMute(locked, 0);
  settle();
  EXPECT_EQ(sim.audio().device(locked)->mute, 1u);
}

TEST_F(DeviceDiscovery, ANewDeviceWithoutMemoryOnAnEmptyTableComesUpLocked) {
  start();
  const AudioObjectID mic = add(Kind::InputOnly, "fresh", "Fresh mic");
  settle();
  EXPECT_TRUE(delegate->microphones()[0].locked);
  EXPECT_EQ(sim.audio().device(mic)->mute, 1u);
}

TEST_F(DeviceDiscovery, ARowFoundAgainKeepsWhatItKnew) {
  const AudioObjectID other = add(Kind::InputOnly, "other", "Other mic");
  const AudioObjectID locked = add(Kind::InputOnly, "locked", "Locked mic");
  const AudioObjectID busy = add(Kind::InputOnly, "busy", "Busy mic");
  sim.defaults().presetDeviceUnlocked("busy", true);
  start();
  sim.audio().setRunning(busy, true);
  sim.audio().setMute(locked, 0);
  settle();
  sim.runLoop().advanceBy(1.0);
  markAnnouncements();

  // The device ahead of them goes and another comes: both move rows and keep their state.
  sim.audio().removeDevice(other);
  settle();
  add(Kind::InputOnly, "new", "New mic");
  settle();
  const auto lockedRow = static_cast<std::size_t>(rowOf("locked"));
  const auto busyRow = static_cast<std::size_t>(rowOf("busy"));
  ASSERT_EQ(lockedRow, 0u);
  ASSERT_EQ(busyRow, 1u);
  EXPECT_EQ(delegate->microphones()[busyRow].accessState, AccessInUse);
  EXPECT_EQ(delegate->microphones()[lockedRow].accessState, AccessLocked);
  // The denial window counts from the first denial, across the passes.
  sim.audio().setMute(locked, 0);
  settle();
  EXPECT_EQ(sim.audio().device(locked)->mute, 1u);
  EXPECT_TRUE(notificationsSinceMark().empty());
  EXPECT_TRUE(logSinceMark().empty());
}

TEST_F(DeviceDiscovery, RemovingTheLastMicrophoneEmptiesTheTable) {
  const AudioObjectID mic = add(Kind::Limited, "mic", "Desk mic");
  start();
  sim.audio().removeDevice(mic);
  settle();
  const StatusMenuItems& items = delegate->items();
  EXPECT_EQ(static_cast<int>(delegate->microphones().size()), 0);
  EXPECT_EQ(delegate->microphones().lockAllState(), Mixed);
  EXPECT_EQ(items.lockSpecificItem->title(), kNone);
  EXPECT_FALSE(items.lockSpecificItem->isHidden());
  EXPECT_TRUE(items.micItems[0]->isHidden());
  markAnnouncements();
  perform("lockOnAll");
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"No Lockable Microphones"}));
}

TEST_F(DeviceDiscovery, TheRowIsNamedAfterTheCurrentDataSource) {
  sim::SimAudioDevice builtIn;
  builtIn.uid = "builtin";
  builtIn.name = "Built-in Input";
  builtIn.dataSource = 1;
  builtIn.dataSourceNames = {{1, "Internal Microphone"}, {2, "Line In"}};
  const AudioObjectID id = sim.audio().addDevice(builtIn);
  add(Kind::InputOnly, "usb", "USB mic");
  sim.defaults().presetDeviceUnlocked("builtin", true);
  start();

  const struct {
    uint32_t source;
    const char* name;
  } steps[] = {{1, "Internal Microphone"},
               {2, "Line In"},
               {7, "Built-in Input"},
               {0, "Built-in Input"},
               {1, "Internal Microphone"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.source);
    sim.audio().setDataSource(id, step.source);
    settle();
    EXPECT_EQ(delegate->microphones()[0].name, step.name);
    EXPECT_EQ(delegate->items().micItems[0]->title(), step.name);
    // The device is found again by its UID: same lock, no second set of listeners.
    EXPECT_FALSE(delegate->microphones()[0].locked);
    EXPECT_EQ(sim.audio().listenerCount(id, kDataSourceAddress), 1);
  }
  markAnnouncements();
  perform("lockOn__00");
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"'Internal Microphone' Locked"}));
}

// Thirty-five microphones on an empty table: the first thirty are the rows, the
// five past them are locked as their unlock memory says, watched and enforced
// like rows, and the user is told once of each locked one.
TEST_F(DeviceDiscovery, MicrophonesPastTheThirtiethRowFollowTheLockRule) {
  std::vector<AudioObjectID> ids;
  for (int i = 0; i < 35; ++i)
    ids.push_back(add(Kind::InputOnly, "mic-" + std::to_string(i), "Mic " + std::to_string(i)));
  add(Kind::OutputOnly, "out", "Out");
  const AudioObjectID broken = add(Kind::NotLockable, "broken", "Broken mic");
  sim.defaults().presetDeviceUnlocked("mic-31", true);
  sim.defaults().presetDeviceUnlocked("mic-33", true);
  start();

  EXPECT_EQ(delegate->items().microphoneRows, 30);
  EXPECT_EQ(delegate->microphones().size(), 35u);
  EXPECT_EQ(delegate->microphones()[29].uid, "mic-29");
  EXPECT_EQ(delegate->items().otherMicItems[0]->title(), "Broken mic");
  EXPECT_TRUE(examined(broken));
  const MicrophoneList& microphones = delegate->microphones();
  ASSERT_EQ((microphones.size() - MicrophoneCapacity), 5u);
  std::vector<std::string> told;
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const Microphone& device = microphones[MicrophoneCapacity + k];
    const bool locked = k != 1 && k != 3;
    EXPECT_EQ(device.deviceId, ids[30 + k]);
    EXPECT_EQ(device.uid, "mic-" + std::to_string(30 + k));
    EXPECT_EQ(device.locked, locked);
    EXPECT_EQ(sim.audio().device(ids[30 + k])->mute, locked ? 1u : 0u);
    for (const auto& address : kSixListeners) EXPECT_EQ(sim.audio().listenerCount(ids[30 + k], address), 1);
    if (locked) told.push_back("'Mic " + std::to_string(30 + k) + "' is locked but not listed");
  }
  // The pass wanted the broken one locked too, and it cannot be.
  told.push_back("'Broken mic' cannot be locked");
  told.push_back("Some microphones are unlocked");
  EXPECT_EQ(notificationTitles(), told);
  EXPECT_EQ(delegate->items().lockSpecificItem->state(), kOnState);

  // A locked one is muted again and its denials are throttled like a row's; an
  // unlocked one is left alone.
  markAnnouncements();
  sim.audio().setMute(ids[30], 0);
  sim.audio().setMute(ids[31], 1);
  settle();
  sim.runLoop().advanceBy(1.0);
  sim.audio().setMute(ids[30], 0);
  sim.audio().setMute(ids[31], 0);
  settle();
  EXPECT_EQ(sim.audio().device(ids[30])->mute, 1u);
  EXPECT_EQ(sim.audio().device(ids[31])->mute, 0u);
  EXPECT_EQ(microphones[MicrophoneCapacity].deniedCount, 2);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Mic 30' was denied access."}));
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"'Mic 30' was denied access."}));

  // A later pass tells only of a microphone it has not told of yet.
  markAnnouncements();
  add(Kind::InputOnly, "mic-35", "Mic 35");
  settle();
  EXPECT_EQ((microphones.size() - MicrophoneCapacity), 6u);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Mic 35' is locked but not listed"}));
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"'Mic 35' Locked, Not Listed"}));
}

TEST_F(DeviceDiscovery, LockAllAndTheUidReachMicrophonesPastTheRows) {
  std::vector<AudioObjectID> ids;
  for (int i = 0; i < 32; ++i) {
    const std::string uid = "mic-" + std::to_string(i);
    ids.push_back(add(Kind::InputOnly, uid, "Mic " + std::to_string(i)));
    sim.defaults().presetDeviceUnlocked(uid, i == 31);
  }
  start();
  const MicrophoneList& microphones = delegate->microphones();
  ASSERT_EQ((microphones.size() - MicrophoneCapacity), 2u);
  // Thirty locked rows are not "all locked" while one past them is open.
  EXPECT_EQ(delegate->lockSummary(), Mixed);
  EXPECT_EQ(delegate->items().lockAllItem->state(), kOffState);

  markAnnouncements();
  perform("lockOnAll");
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"All Microphones Locked", "'Mic 31' Locked, Not Listed"}));
  for (AudioObjectID id : ids) EXPECT_EQ(sim.audio().device(id)->mute, 1u);
  EXPECT_EQ(delegate->items().lockAllItem->state(), kOnState);

  perform("lockOffAll");
  for (AudioObjectID id : ids) EXPECT_EQ(sim.audio().device(id)->mute, 0u);
  EXPECT_FALSE(microphones[MicrophoneCapacity].locked);
  EXPECT_EQ(sim.defaults().deviceMemory().at("mic-30"), true);

  // By UID: a row and a microphone past the rows alike; an unknown UID changes nothing.
  markAnnouncements();
  EXPECT_TRUE(delegate->setLockForUid("mic-30", true));
  EXPECT_TRUE(delegate->setLockForUid("mic-2", true));
  EXPECT_FALSE(delegate->setLockForUid("mic-99", true));
  EXPECT_TRUE(microphones[MicrophoneCapacity].locked);
  EXPECT_EQ(sim.audio().device(ids[30])->mute, 1u);
  EXPECT_TRUE(delegate->microphones()[2].locked);
  EXPECT_EQ(sim.audio().device(ids[2])->mute, 1u);
  // Logged as a row is; that it is not listed was told once, at the start.
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"'Mic 30' Locked", "'Mic 2' Locked"}));
  markAnnouncements();
  EXPECT_TRUE(delegate->setLockForUid("mic-30", false));
  EXPECT_EQ(sim.audio().device(ids[30])->mute, 0u);
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"'Mic 30' Unlocked"}));

  // Quit unmutes them with the rows.
  EXPECT_TRUE(delegate->setLockForUid("mic-31", true));
  perform("stop");
  EXPECT_EQ(sim.audio().device(ids[31])->mute, 0u);
}

TEST_F(DeviceDiscovery, ANonLockableDeviceKeepsOneSetOfListenersAcrossPasses) {
  const AudioObjectID broken = add(Kind::NotLockable, "broken", "Broken mic");
  add(Kind::InputOnly, "mic", "Mic");
  start();
  // Counts passes by their sleeps: testing the one non-lockable device takes five per pass. A
  // second such device would change the sum, so add none here without adjusting the divisor.
  const auto passes = [&] { return sim.runLoop().sleeps().size() / 5; };
  const std::size_t passesAtStart = passes();
  EXPECT_EQ(passesAtStart, 1u);

  // Its own listeners start passes; so do other devices and a device list that
  // briefly cannot be read.
  sim.audio().markChanged(broken);
  // Six changes follow but only five passes are counted: the two marks, the new microphone, the
  // list becoming readable again and the data source. While the list cannot be read the device is
  // not tested, so that step adds no sleeps.
  settle();
  sim.audio().markChanged(broken);
  settle();
  add(Kind::InputOnly, "mic-2", "Mic 2");
  settle();
  sim.audio().setDeviceListFails(true);
  settle();
  sim.audio().setDeviceListFails(false);
  settle();
  sim.audio().setDataSource(broken, 3);
  settle();

  // Tested again on every pass that lists it.
  EXPECT_EQ(passes(), passesAtStart + 5);
  for (const auto& address : kSixListeners) EXPECT_EQ(sim.audio().listenerCount(broken, address), 1);
  EXPECT_EQ(delegate->items().otherMicItems[0]->title(), "Broken mic");
  EXPECT_FALSE(delegate->items().otherMicItems[0]->isHidden());
}

TEST_F(DeviceDiscovery, DeviceNamesAreShownLiterally) {
  const std::string name = "%@ %s %n 100%";
  const std::string other = "%s%n%@ 50%";
  const AudioObjectID mic = add(Kind::InputOnly, "odd", name);
  add(Kind::NotLockable, "odd-2", other);
  sim.defaults().preset("Sound", DefaultsValue{true});
  start();
  const StatusMenuItems& items = delegate->items();
  EXPECT_EQ(delegate->microphones()[0].name, name);
  EXPECT_EQ(items.micItems[0]->title(), name);
  EXPECT_EQ(items.lockAllItem->title(), "Lock '" + name + "'");
  EXPECT_EQ(items.unlockAllItem->title(), "Unlock '" + name + "'");
  EXPECT_EQ(items.otherMicItems[0]->title(), other);

  const std::string quoted = "'" + name + "'";
  markAnnouncements();
  perform("lockOffAll");
  sim.audio().setRunning(mic, true);
  settle();
  sim.audio().setRunning(mic, false);
  settle();
  perform("lockOn__00");
  sim.audio().setMute(mic, 0);
  settle();
  EXPECT_EQ(notificationTitlesSinceMark(),
            (std::vector<std::string>{quoted + " is accessed", quoted + " is off", quoted + " was denied access."}));
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{quoted + " Unlocked", quoted + " Accessed", quoted + " Off",
                                                           quoted + " Locked", quoted + " was denied access."}));
}

struct StormCase {
  const char* name;
  // How many of the program's mutes another client undoes at once.
  uint32_t racedMutes;
};

void PrintTo(const StormCase& c, std::ostream* os) { *os << c.name; }

class PlugStorm : public DeviceDiscovery, public ::testing::WithParamInterface<StormCase> {};

// Every microphone is locked, and another client unmutes a new one as fast as
// the service answers, from before it appears until well into its test or
// past it. The test's writes are taken and undone; that is contention, not a
// missing switch: the microphone is listed as locked, ends muted, and a later
// single unmute is undone with a denial.
TEST_P(PlugStorm, AMicrophoneUnmutedWhileItIsTestedEndsLockedAndEnforced) {
  const StormCase& c = GetParam();
  add(Kind::InputOnly, "desk", "Desk mic");
  start();
  ASSERT_EQ(delegate->lockSummary(), AllLocked);

  sim::SimAudioDevice late;
  late.uid = "late";
  late.name = "Late mic";
  late.racedMutes = c.racedMutes;
  const AudioObjectID id = sim.audio().addDevice(late);
  settle();
  // Whatever time the program gives a switch to show itself has passed.
  sim.runLoop().advanceBy(5.0);
  settle();

  const int row = rowOf("late");
  ASSERT_GE(row, 0) << "listed under the devices without lock";
  const auto i = static_cast<std::size_t>(row);
  EXPECT_TRUE(delegate->microphones()[i].locked);
  EXPECT_EQ(delegate->items().micLockedItems[i]->state(), kOnState);
  EXPECT_TRUE(delegate->items().otherMicItems[0]->isHidden());
  EXPECT_EQ(delegate->items().lockAllItem->state(), kOnState);
  EXPECT_EQ(sim.audio().device(id)->mute, 1u);
  for (const std::string& title : notificationTitles()) EXPECT_EQ(title.find("cannot be locked"), std::string::npos);

  sim.runLoop().advanceBy(BlinkWindow + 0.5);
  markAnnouncements();
  sim.audio().setMute(id, 0);
  settle();
  EXPECT_EQ(sim.audio().device(id)->mute, 1u);
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"'Late mic' was denied access."}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlugStorm,
                         ::testing::Values(StormCase{"NoStorm", 0}, StormCase{"OverBeforeTheThirdAttempt", 3},
                                           StormCase{"ThroughEveryAttempt", 6}, StormCase{"LongPastTheTest", 40}),
                         [](const ::testing::TestParamInfo<StormCase>& info) { return std::string(info.param.name); });

struct NoSwitchCase {
  const char* name;
  sim::MuteBehaviour behaviour;
  uint32_t failingMuteWrites;
  // The other microphone is locked, so the pass wants the new one locked.
  bool wantedLocked;
};

void PrintTo(const NoSwitchCase& c, std::ostream* os) { *os << c.name; }

class NoSwitch : public DeviceDiscovery, public ::testing::WithParamInterface<NoSwitchCase> {};

// A device whose switch really does not work ends under the devices without
// lock; when the pass wanted it locked the user is told so, once.
TEST_P(NoSwitch, ADeviceThatCannotBeLockedIsListedWithoutLockAndToldOnce) {
  const NoSwitchCase& c = GetParam();
  add(Kind::InputOnly, "desk", "Desk mic");
  sim.defaults().presetDeviceUnlocked("desk", !c.wantedLocked);
  start();

  sim::SimAudioDevice broken;
  broken.uid = "broken";
  broken.name = "Broken %@ mic";
  broken.muteBehaviour = c.behaviour;
  broken.failingMuteWrites = c.failingMuteWrites;
  markAnnouncements();
  sim.audio().addDevice(broken);
  settle();
  sim.runLoop().advanceBy(5.0);
  settle();
  // Another pass tests it again and tells nothing new.
  add(Kind::InputOnly, "other", "Other mic");
  settle();
  sim.runLoop().advanceBy(5.0);
  settle();

  EXPECT_EQ(rowOf("broken"), -1);
  EXPECT_EQ(delegate->items().otherMicItems[0]->title(), "Broken %@ mic");
  EXPECT_FALSE(delegate->items().otherMicItems[0]->isHidden());
  std::vector<std::string> told;
  if (c.wantedLocked) told.push_back("'Broken %@ mic' cannot be locked");
  EXPECT_EQ(notificationTitlesSinceMark(), told);
  const std::vector<std::string> logged = logTextsSinceMark();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "'Broken %@ mic' Cannot Be Locked"), c.wantedLocked ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoSwitch,
    ::testing::Values(NoSwitchCase{"NoMuteControl", sim::MuteBehaviour::Missing, 0, true},
                      NoSwitchCase{"WritesRefused", sim::MuteBehaviour::Normal, 1000, true},
                      NoSwitchCase{"WritesTakenNeverShown", sim::MuteBehaviour::IgnoresWrites, 0, true},
                      NoSwitchCase{"ReportsTwo", sim::MuteBehaviour::ReportsTwo, 0, true},
                      NoSwitchCase{"WritesTakenNeverShownWhileNoneLocked", sim::MuteBehaviour::IgnoresWrites, 0,
                                   false}),
    [](const ::testing::TestParamInfo<NoSwitchCase>& info) { return std::string(info.param.name); });

struct OwnMuteCase {
  const char* name;
  // B was locked when it was unplugged: the mute it comes back with is the
  // program's. Otherwise it was unlocked, and muted elsewhere.
  bool lockedWhenUnplugged;
};

void PrintTo(const OwnMuteCase& c, std::ostream* os) { *os << c.name; }

class OwnMuteOnReplug : public DeviceDiscovery, public ::testing::WithParamInterface<OwnMuteCase> {};

// A and B locked, B unplugged, A unlocked, B plugged in again with the mute the
// server kept for it. B now comes up unlocked; the mute is lifted only when it
// was the program's own.
TEST_P(OwnMuteOnReplug, AMicrophoneBackUnlockedLosesOnlyTheProgramsOwnMute) {
  const OwnMuteCase& c = GetParam();
  add(Kind::InputOnly, "a", "A mic");
  const AudioObjectID b = add(Kind::InputOnly, "b", "B mic");
  start();
  if (!c.lockedWhenUnplugged) {
    perform(lockOffActionName(rowOf("b")));
    sim.audio().setMute(b, 1);
    settle();
  }
  sim.audio().removeDevice(b);
  settle();
  perform("lockOffAll");
  ASSERT_EQ(delegate->lockSummary(), NoneLocked);

  sim::SimAudioDevice back;
  back.uid = "b";
  back.name = "B mic";
  back.mute = 1;
  const AudioObjectID again = sim.audio().addDevice(back);
  settle();

  const int row = rowOf("b");
  ASSERT_GE(row, 0);
  EXPECT_FALSE(delegate->microphones()[static_cast<std::size_t>(row)].locked);
  EXPECT_EQ(delegate->items().micUnlockedItems[static_cast<std::size_t>(row)]->state(), kOnState);
  EXPECT_EQ(sim.audio().device(again)->mute, c.lockedWhenUnplugged ? 0u : 1u);
  EXPECT_FALSE(sim.defaults().deviceMutedByProgramForUid("b"));
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnMuteOnReplug,
                         ::testing::Values(OwnMuteCase{"LockedWhenUnplugged", true},
                                           OwnMuteCase{"UnlockedAndMutedElsewhere", false}),
                         [](const ::testing::TestParamInfo<OwnMuteCase>& info) {
                           return std::string(info.param.name);
                         });

// The memory of the program's own mute follows its locks, and quit, which
// unmutes everything, clears it.
TEST_F(DeviceDiscovery, TheMemoryOfTheProgramsMuteFollowsItsLocks) {
  add(Kind::InputOnly, "a", "A mic");
  add(Kind::InputOnly, "b", "B mic");
  start();
  EXPECT_TRUE(sim.defaults().deviceMutedByProgramForUid("a"));
  EXPECT_TRUE(sim.defaults().deviceMutedByProgramForUid("b"));
  perform(lockOffActionName(rowOf("a")));
  EXPECT_FALSE(sim.defaults().deviceMutedByProgramForUid("a"));
  EXPECT_TRUE(sim.defaults().deviceMutedByProgramForUid("b"));
  delegate->stop();
  EXPECT_FALSE(sim.defaults().deviceMutedByProgramForUid("b"));
}

}  // namespace
}  // namespace hushgate::test
