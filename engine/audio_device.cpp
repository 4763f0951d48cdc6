#include "engine/audio_device.h"

#include "app/app_delegate.h"
#include "platform/diagnostics.h"

namespace hushgate {

bool isRunningSomewhere(AudioHardware& audio, AudioObjectID device) {
  AudioPropertyValue value;
  if (audio.getPropertyData(device, kRunningAddress, value) != kAudioNoError) return false;
  const uint32_t* running = std::get_if<uint32_t>(&value);
  return running != nullptr && *running != 0;
}

double readInputVolume(AudioHardware& audio, AudioObjectID device) {
  for (const auto& address : {kVolumeChannel1Address, kVolumeMainAddress}) {
    AudioPropertyValue value;
    if (audio.getPropertyData(device, address, value) != kAudioNoError) continue;
    if (const float* volume = std::get_if<float>(&value)) return static_cast<double>(*volume);
  }
  return -1.0;
}

int32_t readInputMute(AudioHardware& audio, AudioObjectID device) {
  AudioPropertyValue value;
  if (audio.getPropertyData(device, kMuteAddress, value) != kAudioNoError) return -1;
  const uint32_t* mute = std::get_if<uint32_t>(&value);
  if (mute == nullptr) return -1;
  return static_cast<int32_t>(*mute);
}

OSStatus setInputMute(AudioHardware& audio, AudioObjectID device, uint32_t value) {
  const OSStatus status = audio.setPropertyData(device, kMuteAddress, AudioPropertyValue{value});
  if (status != kAudioNoError)
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning,
             "writing mute " + std::to_string(value) + " to device " + std::to_string(device) +
                 " failed: " + statusText(status));
  return status;
}

// The whole system list, or none when it cannot be read.
std::optional<std::vector<AudioObjectID>> readDeviceList(AudioHardware& audio) {
  AudioPropertyValue value;
  if (audio.getPropertyData(kAudioObjectSystemObject, kDevicesAddress, value) != kAudioNoError) return std::nullopt;
  auto* devices = std::get_if<std::vector<AudioObjectID>>(&value);
  if (devices == nullptr) return std::nullopt;
  return std::move(*devices);
}

bool probeMuteControl(AudioHardware& audio, AudioObjectID device, bool willLock, MuteEvidence* muted) {
  const int32_t original = readInputMute(audio, device);
  if (muted != nullptr) muted->read(original);
  if (original < 0) return false;
  if (willLock) {
    // Proving the switch to 0 as well would open the microphone for a moment.
    const OSStatus status = setInputMute(audio, device, 1);
    const int32_t after = readInputMute(audio, device);
    if (muted != nullptr) {
      muted->wrote(status);
      muted->read(after);
    }
    return status == kAudioNoError && after == 1;
  }
  setInputMute(audio, device, original == 1 ? 0 : 1);
  const int32_t flipped = readInputMute(audio, device);
  setInputMute(audio, device, original == 0 ? 0 : 1);
  const int32_t restored = readInputMute(audio, device);
  return flipped == 1 - original && restored == original;
}

bool isLockable(AudioHardware& audio, RunLoop& runLoop, AudioObjectID device, bool willLock, MuteEvidence* muted) {
  MuteEvidence own(1);
  MuteEvidence& evidence = muted != nullptr ? *muted : own;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (probeMuteControl(audio, device, willLock, willLock ? &evidence : nullptr)) return true;
    if (willLock && evidence.verdict() == MuteEvidence::Verdict::Works) return true;
    runLoop.sleepForTimeInterval(0.1);
  }
  return false;
}

OSStatus onDeviceListChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*) {
  if (AppDelegate* delegate = appDelegate.load()) delegate->performOnMainThread(&AppDelegate::updateDeviceList);
  return 0;
}

OSStatus onMuteChanged(AudioObjectID object, uint32_t, const AudioObjectPropertyAddress*, void*) {
  // Which device changed is kept: a change is what shows a contended switch at work.
  if (AppDelegate* delegate = appDelegate.load()) delegate->reportMuteChange(object);
  return 0;
}

OSStatus onRemuted(AudioObjectID device, uint32_t, const AudioObjectPropertyAddress*, void*) {
  if (AppDelegate* delegate = appDelegate.load()) delegate->reportRemuted(device);
  return 0;
}

OSStatus onAccessPropertyChanged(AudioObjectID, uint32_t, const AudioObjectPropertyAddress*, void*) {
  if (AppDelegate* delegate = appDelegate.load()) delegate->performOnMainThread(&AppDelegate::checkAccess);
  return 0;
}

}  // namespace hushgate
