#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/sim/call_record.h"
#include "platform/sim/listener_dispatcher.h"
#include "platform/sim/sim_audio_device.h"

namespace hushgate::sim {

// The system audio service in memory. The test plays "another client": its
// driver methods change devices and the service tells the registered listener
// procs, from its own thread, as it also does for the program's own writes that
// change a value. Every contract call is recorded with the thread it came from.
class SimAudioHardware : public AudioHardware {
 public:
  enum class CallKind { Get, GetSize, Set, AddListener };
  struct Call {
    CallKind kind = CallKind::Get;
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address;
    // The value written (Set) or the translation input passed (Get of 'lscn').
    AudioPropertyValue value;
    OSStatus status = kAudioNoError;
    std::thread::id thread;
  };
  struct Registration {
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerProc proc = nullptr;
    void* clientData = nullptr;
  };

  static constexpr AudioObjectID kFirstDeviceId = 100;
  // sizeof(AudioValueTranslation) in the native service: two pointers and two sizes.
  static constexpr uint32_t kTranslationSize = 32;
  static constexpr uint32_t kStringRefSize = 8;

  explicit SimAudioHardware(CallRecord& record);
  ~SimAudioHardware() override;

  // The contract.
  OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           AudioPropertyValue& value) override;
  OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               uint32_t& size) override;
  OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           const AudioPropertyValue& value) override;
  OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               AudioObjectPropertyListenerProc proc, void* clientData) override;
  // A device that comes (added, re-plugged or renumbered) while the rule mutes its
  // UID is muted before anyone is told, if it has an input side and a working
  // mute; it is given its mute back when a later rule releases it before the
  // program wrote its mute.
  void setNewDeviceRule(const NewDeviceRule& rule) override;
  // Another client's unmute of a device whose UID the rule locks is undone at
  // once, if the device's mute works, and reported on 'rmut' of the system object
  // alone: the device never reads unmuted. The program's own write of 0 takes the
  // device out of the rule until it writes 1.
  void setLockRule(const LockRule& rule) override;
  // Another client's change of the volumes of a device whose UID the rule holds
  // is undone at once and reported on 'rlvl' of the system object alone: the
  // device never reads the other level.
  void setLevelRule(const LevelRule& rule) override;

  // Test driver: another client changes the machine. Each change that alters a
  // value fires the matching listeners ('dev#' on the system object for the
  // device list, 'mute' input 0, 'volm' input on the element changed, 'gone'
  // global, 'ssrc' input, 'diff' input). Unknown ids throw std::out_of_range.
  AudioObjectID addDevice(const SimAudioDevice& device);
  // The device's listener registrations go with it.
  void removeDevice(AudioObjectID id);
  // The device is unplugged and plugged in again in one burst, before anyone
  // could look in between: the same device under a new id, without listeners,
  // at the same place in the list, with the mute the server gives it back.
  AudioObjectID replugDevice(AudioObjectID id, uint32_t muteAfter = 0);
  // A new audio server: every device at once under a new id, in the same
  // order, with no listeners and the mute each had. Returns the new ids.
  std::vector<AudioObjectID> renumberDevices();
  // The next `count` 'mute' writes to the device fail and change nothing.
  void failMuteWrites(AudioObjectID id, uint32_t count);
  // Until called again with false, the service's own mutes under the lock rule
  // fail, as a server refusing them would: only the program's enforcement holds.
  void failServiceMutes(bool fails);
  // Until called again with false, reads of the selector on the device fail.
  void setReadFails(AudioObjectID id, uint32_t selector, bool fails);
  // Throws std::logic_error on a device with MuteBehaviour::Missing.
  void setMute(AudioObjectID id, uint32_t value);
  void setVolume(AudioObjectID id, uint32_t element, std::optional<float> value);
  // Another client sets every channel's volume ('cvol').
  void setChannelVolumes(AudioObjectID id, const std::vector<float>& volumes);
  // Until called again with false, the service sets no level back under the
  // level rule: only the program's own second look holds it.
  void failServiceLevels(bool fails);
  void setRunning(AudioObjectID id, std::optional<bool> running);
  // An application starts recording from the device: the device runs, and the
  // application is among its users. Returns the stream's id. Fires 'gone' when
  // the running state or the users change.
  uint32_t startStream(AudioObjectID id, const DeviceUser& user);
  // Ends a stream of startStream; the device stops running with its last stream.
  void endStream(AudioObjectID id, uint32_t stream);
  void setDataSource(AudioObjectID id, std::optional<uint32_t> source);
  void setDataSourceName(AudioObjectID id, uint32_t source, const std::string& name);
  void markChanged(AudioObjectID id);
  // While set, reads of 'dev#' fail; a change of the flag fires 'dev#' unless
  // `notify` is false.
  void setDeviceListFails(bool fails, bool notify = true);
  // Fires the listeners of one address as the service would, changing nothing.
  void notify(AudioObjectID object, const AudioObjectPropertyAddress& address);

  // Observation.
  std::optional<SimAudioDevice> device(AudioObjectID id) const;
  std::vector<AudioObjectID> deviceIds() const;
  std::vector<Registration> registrations() const;
  int listenerCount(AudioObjectID object, const AudioObjectPropertyAddress& address) const;
  std::vector<Call> calls() const;
  // Every 'mute' write the program attempted on the device, accepted or not.
  int muteWrites(AudioObjectID id) const;
  // Every setPropertyData the program attempted on the object.
  int writes(AudioObjectID id) const;
  // Every setPropertyData the program attempted, on any object, in order.
  std::vector<Call> writeLog() const;
  // The rules the program handed over, in order.
  std::vector<NewDeviceRule> newDeviceRules() const;
  // Devices the rule muted and the program has not written to since.
  std::vector<AudioObjectID> heldByRule() const;
  // The lock rules the program handed over, in order.
  std::vector<LockRule> lockRules() const;
  std::vector<LevelRule> levelRules() const;
  // How often the service set the device's level back under the level rule.
  int levelsRestored(AudioObjectID id) const;
  // How often the program wrote the device's 'cvol'.
  int levelWrites(AudioObjectID id) const;
  // How often the service muted the device again under the lock rule.
  int mutesRestored(AudioObjectID id) const;
  // Blocks until every listener proc fired so far has been called and returned.
  void waitForListenersIdle();
  std::thread::id listenerThreadId() const { return dispatcher_.threadId(); }

 private:
  OSStatus read(AudioObjectID object, const AudioObjectPropertyAddress& address, AudioPropertyValue& value,
                uint32_t& size) const;
  OSStatus write(AudioObjectID object, const AudioObjectPropertyAddress& address, const AudioPropertyValue& value);
  SimAudioDevice& deviceOrThrow(AudioObjectID id);
  // A device that has just come, before its arrival is reported.
  void applyRule(AudioObjectID id);
  void fireLocked(AudioObjectID object, const AudioObjectPropertyAddress& address);
  // Sets every channel and the derived 'volm' values, firing what changed.
  void applyChannelVolumes(AudioObjectID object, SimAudioDevice& device, const std::vector<float>& volumes);
  // Calls the listeners of the system object's address with `device` as object.
  void fireAboutLocked(AudioObjectID device, const AudioObjectPropertyAddress& address);
  void recordCall(CallKind kind, AudioObjectID object, const AudioObjectPropertyAddress& address,
                  const AudioPropertyValue& value, OSStatus status);

  CallRecord& record_;
  mutable std::mutex mutex_;
  std::vector<AudioObjectID> order_;
  std::map<AudioObjectID, SimAudioDevice> devices_;
  AudioObjectID nextId_ = kFirstDeviceId;
  uint32_t nextStream_ = 1;
  bool deviceListFails_ = false;
  std::vector<Registration> registrations_;
  std::vector<Call> calls_;
  std::map<AudioObjectID, int> muteWrites_;
  std::map<AudioObjectID, int> writes_;
  NewDeviceRule rule_;
  std::vector<NewDeviceRule> rules_;
  // Muted by the rule, with the mute each came with.
  std::map<AudioObjectID, uint32_t> heldByRule_;
  LockRule lockRule_;
  bool serviceMutesFail_ = false;
  std::vector<LockRule> lockRules_;
  // Devices the program wrote 0 to last: out of the lock rule's reach.
  std::set<AudioObjectID> unmutedByProgram_;
  std::map<AudioObjectID, int> mutesRestored_;
  LevelRule levelRule_;
  std::vector<LevelRule> levelRules_;
  bool serviceLevelsFail_ = false;
  std::map<AudioObjectID, int> levelsRestored_;
  std::map<AudioObjectID, int> levelWrites_;
  // Last member: its thread is joined first, before the state it may reach goes.
  ListenerDispatcher dispatcher_;
};

}  // namespace hushgate::sim
