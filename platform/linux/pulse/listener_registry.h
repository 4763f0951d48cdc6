#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate::pulse {

// The registered listener procs. Thread-safe; `notify` calls the procs after
// letting go of the registry's own lock, so a proc may register further listeners.
class ListenerRegistry {
 public:
  // A registration that is already there (same object, address, proc and client
  // data) is kept once, so a caller that registers again does not pile up calls.
  void add(AudioObjectID object, const AudioObjectPropertyAddress& address, AudioObjectPropertyListenerProc proc,
           void* clientData);
  // Drops every registration on the object; returns how many there were.
  std::size_t dropObject(AudioObjectID object);
  // Drops the registrations on every object but the system object.
  void dropDevices();
  // Calls each proc registered for exactly this object and address.
  void notify(AudioObjectID object, const AudioObjectPropertyAddress& address) const {
    notifyAbout(object, object, address);
  }
  // Calls each proc registered for `registeredOn` and the address with `object`
  // as the object: a system-wide address that reports on one device.
  void notifyAbout(AudioObjectID object, AudioObjectID registeredOn, const AudioObjectPropertyAddress& address) const;
  std::size_t count(AudioObjectID object) const;

 private:
  struct Registration {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerProc proc;
    void* clientData;
    friend bool operator==(const Registration&, const Registration&) = default;
  };

  mutable std::mutex mutex_;
  std::vector<Registration> registrations_;
};

}  // namespace hushgate::pulse
