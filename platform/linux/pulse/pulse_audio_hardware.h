#pragma once

#include <functional>
#include <memory>

#include "platform/audio_hardware.h"
#include "platform/linux/pulse/listener_registry.h"

namespace hushgate {

namespace pulse {
class PulseConnection;
struct SourceSnapshot;
}  // namespace pulse

// The audio service on the sound server (PulseAudio, or PipeWire through
// pipewire-pulse): the devices are the capture sources that are not monitors.
// Reads are answered from the state the pulse thread holds when it is provably
// fresh (see HeldSources), else by a synchronous round trip to the server from
// the calling thread; writes are always acknowledged round trips. Listener procs
// run on the pulse thread, after the held state took in what they are called for.
// A proc must not wait for a thread that is inside one of these calls; it may
// register further listeners, while a read or write from a proc answers an error
// instead of blocking the pulse thread.
//
// Ids: an id names one source object for good. A source that goes (or its whole
// server) takes its id with it, and every later call on that id answers
// kAudioHardwareBadObjectError; a new source object, even at a reused server
// index or under an old name, gets an id never handed out before.
class PulseAudioHardware : public AudioHardware {
 public:
  // Connects to the default server, as any libpulse client finds it (PULSE_SERVER,
  // PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR). Without a server the device list is
  // empty until one appears.
  PulseAudioHardware();
  ~PulseAudioHardware() override;
  PulseAudioHardware(const PulseAudioHardware&) = delete;
  PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

  // Ends the pulse thread, so no listener proc runs once this returns (the
  // program calls it before its delegate goes). Later calls fail.
  void shutDown();
  // Whether a server answers now (the program tells the user when it waits for one).
  bool serverAnswering();

  OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           AudioPropertyValue& value) override;
  OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               uint32_t& size) override;
  OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           const AudioPropertyValue& value) override;
  OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               AudioObjectPropertyListenerProc proc, void* clientData) override;
  // Carried out on the pulse thread (see NewSourceGuard), so that a source the
  // rule mutes is muted in the turn the server announces it.
  void setNewDeviceRule(const NewDeviceRule& rule) override;
  // Carried out on the pulse thread (see LockGuard): a locked source is muted
  // again in the turn of the event that reports its change.
  void setLockRule(const LockRule& rule) override;
  // Carried out on the pulse thread (see LevelGuard): a held source's level is
  // set back in the turn the fetch after its change is answered.
  void setLevelRule(const LevelRule& rule) override;

 private:
  OSStatus setChannelVolumes(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             const AudioPropertyValue& value);
  using SourceReader =
      std::function<OSStatus(const pulse::SourceSnapshot& source, bool inUse, const std::vector<DeviceUser>& users)>;
  // Only a read of the list itself (not of its size) counts as having seen it
  // empty after the server went away.
  OSStatus readDeviceList(std::vector<AudioObjectID>& devices, bool consumeLoss);
  // Calls the reader, under the mainloop lock, with the source's state: the held
  // one when it is provably fresh (or, for a property that never changes for one
  // object, whenever it is held at all), else the server's answer to a round trip.
  OSStatus withSource(AudioObjectID object, const AudioObjectPropertyAddress& address, bool withRunningState,
                      const SourceReader& reader);

  pulse::ListenerRegistry registry_;
  std::unique_ptr<pulse::PulseConnection> connection_;
};

}  // namespace hushgate
