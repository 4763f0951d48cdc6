#include "platform/linux/pulse/listener_registry.h"

#include <algorithm>

namespace hushgate::pulse {

void ListenerRegistry::add(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           AudioObjectPropertyListenerProc proc, void* clientData) {
  const Registration registration{object, address, proc, clientData};
  std::lock_guard lock(mutex_);
  if (std::find(registrations_.begin(), registrations_.end(), registration) == registrations_.end())
    registrations_.push_back(registration);
}

std::size_t ListenerRegistry::dropObject(AudioObjectID object) {
  std::lock_guard lock(mutex_);
  return std::erase_if(registrations_, [object](const Registration& r) { return r.object == object; });
}

void ListenerRegistry::dropDevices() {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_, [](const Registration& r) { return r.object != kAudioObjectSystemObject; });
}

void ListenerRegistry::notifyAbout(AudioObjectID object, AudioObjectID registeredOn,
                                   const AudioObjectPropertyAddress& address) const {
  std::vector<Registration> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Registration& r : registrations_)
      if (r.object == registeredOn && r.address == address) matching.push_back(r);
  }
  for (const Registration& r : matching) r.proc(object, 1, &address, r.clientData);
}

std::size_t ListenerRegistry::count(AudioObjectID object) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                                [object](const Registration& r) { return r.object == object; }));
}

}  // namespace hushgate::pulse
