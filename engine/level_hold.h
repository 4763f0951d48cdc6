#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/user_defaults.h"

namespace hushgate {

// A microphone whose level may be held: one the program lists, row or not.
struct HoldableMicrophone {
  AudioObjectID deviceId = kAudioObjectUnknown;
  std::optional<std::string> uid;
  std::string name;
};

// Keeps each listed microphone's volume where the user put it while the switch
// is on, whatever another client's automatic gain does to it. The level rule it
// hands the audio service sets a change back on the service's thread; a change
// seen here is set back again, in case the service could not.
//
// A microphone's held level is its level when the switch was turned on, or when
// it was first listed while the switch was on, or the one the user gave it
// through the program. It is remembered by UID across runs, and so is a
// release; turning the switch off forgets them all.
//
// It only ever writes volumes, and only the level its rule holds, after handing
// that rule over: a mute is never its business, so it cannot open a locked
// microphone, and the service never sets back one of its writes.
class LevelHold {
 public:
  LevelHold(AudioHardware& audio, UserDefaults& defaults) : audio_(audio), defaults_(defaults) {}

  bool enabled() const { return enabled_; }
  // The switch, as the user turns it: on holds every listed microphone at its
  // level now; off holds nothing and forgets every held level.
  void setEnabled(bool on);
  // The switch as it was stored: the levels remembered are held again.
  void restore(bool on);
  // The microphones now listed, after each discovery pass. One with a held level
  // remembered gets it back, one without is held at its level now.
  void setMicrophones(std::vector<HoldableMicrophone> listed);
  // The device's volume changed: set back when it is held and moved. The
  // microphone set back, or null.
  const HoldableMicrophone* levelChanged(AudioObjectID device);
  // The listed microphone with this device id, or null.
  const HoldableMicrophone* microphone(AudioObjectID device) const;

  enum class Outcome { Done, NoSuchMicrophone, NotHolding, NoLevel };
  // The user's own level: its loudest channel at `fraction`, the balance kept,
  // written and held.
  Outcome hold(const std::string& uid, float fraction);
  // The microphone is no longer held, until the switch is turned on again.
  Outcome release(const std::string& uid);

  // The percentage held for each listed microphone that is held, by UID.
  std::map<std::string, int> heldPercents() const;
  std::optional<int> heldPercent(const std::optional<std::string>& uid) const;
  // Whether a level set back on this microphone is to be told now: once a
  // minute at most.
  bool dueToTell(const std::string& uid, double now);

  static constexpr double kTellInterval = 60.0;

 private:
  const HoldableMicrophone* listedUid(const std::string& uid) const;
  // Held at its level now; false when its level cannot be read.
  bool takeLevel(const HoldableMicrophone& microphone);
  void publishRule();
  // Writes the held level unless the device already shows it.
  bool setBack(const HoldableMicrophone& microphone);

  AudioHardware& audio_;
  UserDefaults& defaults_;
  bool enabled_ = false;
  std::vector<HoldableMicrophone> listed_;
  // The held levels of the listed microphones, by UID: the rule's contents.
  std::map<std::string, std::vector<float>> levels_;
  std::optional<LevelRule> published_;
  std::map<std::string, double> lastTold_;
};

}  // namespace hushgate
