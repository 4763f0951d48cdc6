// Timing of the audio service's synchronous calls against private servers: one
// read, one write, a discovery-like pass over 30 microphones, and the lock's answer
// to another client's unmute with 1, 3 and 30 microphones locked. Prints figures;
// sets no threshold. Servers that cannot start here are reported and left out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pulse/pulse_audio_hardware.h"
#include "tests/integration/support/listener_recorder.h"
#include "tests/integration/support/pipewire_daemon.h"
#include "tests/integration/support/pulse_daemon.h"

namespace {

using namespace hushgate;
using Clock = std::chrono::steady_clock;

constexpr int kMicrophones = 30;
constexpr uint32_t kInput = kAudioObjectPropertyScopeInput;

struct Figures {
  double median = 0, p90 = 0, p99 = 0;
};

Figures measure(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1))]; };
  return {at(0.5), at(0.9), at(0.99)};
}

void print(const std::string& server, const char* what, const char* unit, double scale, const Figures& f) {
  std::printf("%-11s %-52s median %9.1f %s   p90 %9.1f %s   p99 %9.1f %s\n", server.c_str(), what, f.median / scale,
              unit, f.p90 / scale, unit, f.p99 / scale, unit);
}

// What one discovery pass reads of every device: the list, the stream sizes, the
// UID, the name, the data source, mute and volume.
void discoveryReads(AudioHardware& audio) {
  AudioPropertyValue list;
  audio.getPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0},
                        list);
  for (AudioObjectID device : std::get<std::vector<AudioObjectID>>(list)) {
    uint32_t size = 0;
    audio.getPropertyDataSize(device, {kAudioDevicePropertyStreams, kInput, 0}, size);
    audio.getPropertyDataSize(device, {kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput, 0}, size);
    AudioPropertyValue value;
    audio.getPropertyData(device, {kAudioDevicePropertyDeviceUID, kInput, 0}, value);
    audio.getPropertyData(device, {kAudioObjectPropertyName, kInput, 0}, value);
    audio.getPropertyData(device, {kAudioDevicePropertyDataSource, kInput, 0}, value);
    audio.getPropertyData(device, {kAudioDevicePropertyMute, kInput, 0}, value);
    audio.getPropertyData(device, {kAudioDevicePropertyVolumeScalar, kInput, 1}, value);
  }
}

AudioObjectID deviceWithUid(AudioHardware& audio, const std::string& uid) {
  AudioPropertyValue list;
  audio.getPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0},
                        list);
  for (AudioObjectID device : std::get<std::vector<AudioObjectID>>(list)) {
    AudioPropertyValue value;
    if (audio.getPropertyData(device, {kAudioDevicePropertyDeviceUID, kInput, 0}, value) == kAudioNoError &&
        std::get<std::string>(value) == uid)
      return device;
  }
  return kAudioObjectUnknown;
}

// The lock's answer to another client's unmute, with `locked` microphones locked:
// once the mute listener has been called, read the mute of every locked one and
// mute again the one that reads 0. The other client is a second connection of
// this process. Two figures: the answer itself (reads and write), and the whole
// way from the other client's acknowledged unmute to muted again.
void benchRemute(const std::string& server, PulseAudioHardware& audio, const std::vector<AudioObjectID>& devices,
                 size_t locked) {
  constexpr AudioObjectPropertyAddress kMute{kAudioDevicePropertyMute, kInput, 0};
  const std::vector<AudioObjectID> lockedDevices(devices.begin(), devices.begin() + static_cast<long>(locked));
  PulseAudioHardware other;
  std::vector<AudioObjectID> theirs;
  test::ListenerRecorder recorder;
  for (AudioObjectID device : lockedDevices) {
    AudioPropertyValue uid;
    audio.getPropertyData(device, {kAudioDevicePropertyDeviceUID, kInput, 0}, uid);
    theirs.push_back(deviceWithUid(other, std::get<std::string>(uid)));
    audio.setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}});
    audio.addPropertyListener(device, kMute, &test::ListenerRecorder::proc, &recorder);
  }
  std::vector<double> answer, whole;
  for (int round = 0; round < 300; ++round) {
    const size_t target = static_cast<size_t>(round) % locked;
    const int calls = recorder.count(lockedDevices[target], kAudioDevicePropertyMute);
    const auto unmuted = Clock::now();
    other.setPropertyData(theirs[target], kMute, AudioPropertyValue{uint32_t{0}});
    if (!recorder.waitFor(lockedDevices[target], kAudioDevicePropertyMute, calls + 1)) {
      std::printf("%-11s re-mute with %zu locked: no mute call came\n", server.c_str(), locked);
      return;
    }
    const auto called = Clock::now();
    for (AudioObjectID device : lockedDevices) {
      AudioPropertyValue value;
      if (audio.getPropertyData(device, kMute, value) == kAudioNoError && std::get<uint32_t>(value) == 0)
        audio.setPropertyData(device, kMute, AudioPropertyValue{uint32_t{1}});
    }
    const auto done = Clock::now();
    answer.push_back(std::chrono::duration<double, std::micro>(done - called).count());
    whole.push_back(std::chrono::duration<double, std::micro>(done - unmuted).count());
    // The listener call of the re-mute itself, if any, comes before the next round.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto figures = [](std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1))]; };
    return Figures{at(0.5), at(0.9), at(0.99)};
  };
  const std::string what = "re-mute, " + std::to_string(locked) + " locked: reads and write";
  print(server, what.c_str(), "us", 1, figures(answer));
  const std::string way = "re-mute, " + std::to_string(locked) + " locked: their unmute to muted";
  print(server, way.c_str(), "us", 1, figures(whole));
  for (AudioObjectID device : lockedDevices) audio.setPropertyData(device, kMute, AudioPropertyValue{uint32_t{0}});
}

void bench(test::AudioDaemon& daemon) {
  for (int i = 0; i < kMicrophones; ++i)
    daemon.addStartupModule(
        daemon.microphone("bench_mic_" + std::to_string(i), "Bench microphone " + std::to_string(i)));
  std::string why;
  if (!daemon.start(why)) {
    std::printf("%-11s skipped: %s\n", daemon.name().c_str(), why.c_str());
    return;
  }
  daemon.useInThisProcess();
  PulseAudioHardware audio;
  AudioPropertyValue list;
  audio.getPropertyData(kAudioObjectSystemObject, {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0},
                        list);
  const auto& devices = std::get<std::vector<AudioObjectID>>(list);
  if (devices.size() != kMicrophones) {
    std::printf("%-11s skipped: %zu devices listed, not %d\n", daemon.name().c_str(), devices.size(), kMicrophones);
    return;
  }
  const AudioObjectID device = devices.front();
  const std::string name = daemon.name();
  AudioPropertyValue value;
  print(name, "one read ('mute')", "us", 1, measure(2000, [&] {
          audio.getPropertyData(device, {kAudioDevicePropertyMute, kInput, 0}, value);
        }));
  print(name, "one read with the streams ('gone')", "us", 1, measure(2000, [&] {
          audio.getPropertyData(
              device, {kAudioDevicePropertyDeviceIsRunningSomewhere, kAudioObjectPropertyScopeGlobal, 0}, value);
        }));
  uint32_t mute = 0;
  print(name, "one acknowledged write ('mute')", "us", 1, measure(1000, [&] {
          mute ^= 1;
          audio.setPropertyData(device, {kAudioDevicePropertyMute, kInput, 0}, AudioPropertyValue{mute});
        }));
  print(name, "device list ('dev#')", "us", 1, measure(500, [&] {
          audio.getPropertyData(kAudioObjectSystemObject,
                                {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0}, value);
        }));
  print(name, "list and read 30 sources (211 calls)", "ms", 1000, measure(50, [&] { discoveryReads(audio); }));
  audio.setPropertyData(device, {kAudioDevicePropertyMute, kInput, 0}, AudioPropertyValue{uint32_t{0}});
  for (size_t locked : {1u, 3u, 30u}) benchRemute(name, audio, devices, locked);
}

}  // namespace

int main() {
  {
    test::PulseDaemon pulse;
    bench(pulse);
  }
  {
    test::PipewireDaemon pipewire;
    bench(pipewire);
  }
  return 0;
}
