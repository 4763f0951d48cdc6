#pragma once

#include "platform/audio_hardware.h"

namespace hushgate {

// Listener procs of held levels: each only asks the main thread to run one
// method of the application delegate, without waiting.
// A device's volume changed: its use is judged again, and its level looked at.
OSStatus onVolumeChanged(AudioObjectID device, uint32_t, const AudioObjectPropertyAddress*, void*);
// Registered on the system object; `device` is the device the service set back.
OSStatus onLevelRestored(AudioObjectID device, uint32_t, const AudioObjectPropertyAddress*, void*);

}  // namespace hushgate
