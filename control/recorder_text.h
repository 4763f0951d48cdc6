#pragma once

#include <string>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/translator.h"

namespace hushgate {

// How a recorder is named to people: "parecord (pid 4242)", the program when
// the application gave no name, "an application" when neither said anything,
// and "through" the derived device it records from.
std::string describeRecorder(const DeviceUser& user, const Translator& translator);

// The line that tells who records from a locked microphone and so hears nothing:
// "Studio Mic: locked; parecord (pid 4242) hears silence".
std::string silenceLine(const std::string& microphone, const std::vector<DeviceUser>& listeners,
                        const Translator& translator);

}  // namespace hushgate
