// The listener registrations of the audio objects.
#include "platform/linux/pulse/listener_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/audio_hardware.h"

namespace hushgate::pulse {
namespace {

// Checks that notify calls just the registrations whose object and address both match, that
// dropping an object or all devices forgets theirs, and that a callback may add a registration
// while it runs. The callbacks get a Calls through their data pointer and append the object they
// were called for, so each test compares one list of ids. The Calls must outlive the last notify.
constexpr uint32_t kInput = kAudioObjectPropertyScopeInput;
constexpr uint32_t kGlobal = kAudioObjectPropertyScopeGlobal;

struct Calls {
  std::vector<AudioObjectID> objects;
  // Needed only with registerAnother, which dereferences it; recordCall never looks at it.
  ListenerRegistry* registry = nullptr;
};

OSStatus recordCall(AudioObjectID object, uint32_t count, const AudioObjectPropertyAddress*, void* data) {
  EXPECT_EQ(count, 1u);
  static_cast<Calls*>(data)->objects.push_back(object);
  return 0;
}

// Registers for the object after the one notified, so a call for 300 adds a listener on 301 that
// only a later notify of 301 can reach.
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
  // Same selector and scope as the registered volume address, but element 0 instead of 1, so
  // nothing is called. The single 300 expected below comes from the first notify, the duplicate
  // adding no second one.
  registry.notify(300, {kAudioDevicePropertyVolumeScalar, kInput, 0});
  EXPECT_EQ(calls.objects, std::vector<AudioObjectID>{300});
}

TEST(ListenerRegistry, DropsADevicesRegistrationsAndKeepsTheSystemObjects) {
  ListenerRegistry registry;
  Calls calls;
  const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices, kGlobal, 0};
  registry.add(kAudioObjectSystemObject, devices, &recordCall, &calls);
  registry.add(300, kMute, &recordCall, &calls);
  registry.add(301, kMute, &recordCall, &calls);
  // The return value is the number of registrations removed, so a second drop gives 0.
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
  EXPECT_EQ(calls.objects, (std::vector<AudioObjectID>{300, 301}));
}

}  // namespace
}  // namespace hushgate::pulse
