#include "platform/sim/sim_audio_hardware.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/four_char_code.h"

namespace hushgate::sim {

namespace {

constexpr AudioObjectPropertyAddress kDeviceListAddress{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                                        kAudioObjectPropertyElementMain};

AudioObjectPropertyAddress inputAddress(uint32_t selector, uint32_t element = kAudioObjectPropertyElementMain) {
  return {selector, kAudioObjectPropertyScopeInput, element};
}

// The address a selector is normally read at, so the call record can leave it out.
bool isUsualAddress(const AudioObjectPropertyAddress& address) {
  uint32_t usualScope = (address.selector == kAudioHardwarePropertyDevices ||
                         address.selector == kAudioDevicePropertyDeviceIsRunningSomewhere)
                            ? kAudioObjectPropertyScopeGlobal
                            : kAudioObjectPropertyScopeInput;
  return address.scope == usualScope && address.element == kAudioObjectPropertyElementMain;
}

std::string describe(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  std::string text = std::to_string(object) + " " + fourCharCodeText(address.selector);
  if (!isUsualAddress(address)) text += " " + fourCharCodeText(address.scope) + " " + std::to_string(address.element);
  return text;
}

std::string describeValue(const AudioPropertyValue& value) {
  if (const auto* number = std::get_if<uint32_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<float>(&value)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(*real));
    return text;
  }
  if (const auto* string = std::get_if<std::string>(&value)) return *string;
  if (const auto* translation = std::get_if<AudioValueTranslation>(&value)) return std::to_string(translation->input);
  if (const auto* ids = std::get_if<std::vector<AudioObjectID>>(&value)) return std::to_string(ids->size()) + " ids";
  if (const auto* users = std::get_if<std::vector<DeviceUser>>(&value)) return std::to_string(users->size()) + " users";
  if (const auto* volumes = std::get_if<std::vector<float>>(&value)) {
    std::string text;
    for (float volume : *volumes) {
      char channel[32];
      std::snprintf(channel, sizeof channel, "%s%g", text.empty() ? "" : ",", static_cast<double>(volume));
      text += channel;
    }
    return text.empty() ? "no channels" : text;
  }
  return "none";
}

bool isInputMain(const AudioObjectPropertyAddress& address) {
  return address.scope == kAudioObjectPropertyScopeInput && address.element == kAudioObjectPropertyElementMain;
}

constexpr AudioObjectPropertyAddress kRunningAddress{kAudioDevicePropertyDeviceIsRunningSomewhere,
                                                     kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

std::vector<DeviceUser> usersOf(const SimAudioDevice& device) {
  std::vector<DeviceUser> users;
  for (const auto& [stream, user] : device.streams)
    if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
  return users;
}

}  // namespace

SimAudioHardware::SimAudioHardware(CallRecord& record) : record_(record) {}

SimAudioHardware::~SimAudioHardware() = default;

OSStatus SimAudioHardware::getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           AudioPropertyValue& value) {
  AudioPropertyValue passed = value;
  uint32_t size = 0;
  OSStatus status;
  {
    std::lock_guard lock(mutex_);
    status = read(object, address, value, size);
  }
  record_.append("audio.get " + describe(object, address));
  recordCall(CallKind::Get, object, address, passed, status);
  return status;
}

OSStatus SimAudioHardware::getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               uint32_t& size) {
  AudioPropertyValue scratch;
  if (address.selector == kAudioDevicePropertyDataSourceNameForIDCFString) scratch = AudioValueTranslation{};
  uint32_t found = 0;
  OSStatus status;
  {
    std::lock_guard lock(mutex_);
    status = read(object, address, scratch, found);
  }
  // The translation's size does not depend on whether the id is known.
  if (address.selector == kAudioDevicePropertyDataSourceNameForIDCFString && status == kAudioHardwareUnspecifiedError)
    status = kAudioNoError;
  if (status == kAudioNoError) size = found;
  record_.append("audio.getSize " + describe(object, address));
  recordCall(CallKind::GetSize, object, address, {}, status);
  return status;
}

OSStatus SimAudioHardware::setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                           const AudioPropertyValue& value) {
  OSStatus status;
  {
    std::lock_guard lock(mutex_);
    ++writes_[object];
    if (address.selector == kAudioDevicePropertyMute && devices_.count(object) != 0) {
      ++muteWrites_[object];
      // The program has taken the device's mute into its own hands.
      heldByRule_.erase(object);
      if (const auto* mute = std::get_if<uint32_t>(&value)) {
        if (*mute == 0)
          unmutedByProgram_.insert(object);
        else
          unmutedByProgram_.erase(object);
      }
    }
    if (address.selector == kAudioDevicePropertyChannelVolumes && devices_.count(object) != 0) ++levelWrites_[object];
    status = write(object, address, value);
  }
  record_.append("audio.set " + describe(object, address) + " " + describeValue(value));
  recordCall(CallKind::Set, object, address, value, status);
  return status;
}

OSStatus SimAudioHardware::addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                               AudioObjectPropertyListenerProc proc, void* clientData) {
  OSStatus status = kAudioNoError;
  {
    std::lock_guard lock(mutex_);
    if (object != kAudioObjectSystemObject && devices_.count(object) == 0)
      status = kAudioHardwareBadObjectError;
    else if (proc == nullptr)
      status = kAudioHardwareIllegalOperationError;
    else
      registrations_.push_back(Registration{object, address, proc, clientData});
  }
  record_.append("audio.addListener " + describe(object, address));
  recordCall(CallKind::AddListener, object, address, {}, status);
  return status;
}

void SimAudioHardware::setNewDeviceRule(const NewDeviceRule& rule) {
  std::lock_guard lock(mutex_);
  rule_ = rule;
  rules_.push_back(rule);
  for (auto it = heldByRule_.begin(); it != heldByRule_.end();) {
    auto found = devices_.find(it->first);
    if (found == devices_.end() || rule.mutes(found->second.uid)) {
      ++it;
      continue;
    }
    if (found->second.mute != it->second) {
      found->second.mute = it->second;
      fireLocked(it->first, inputAddress(kAudioDevicePropertyMute));
    }
    it = heldByRule_.erase(it);
  }
}

void SimAudioHardware::setLockRule(const LockRule& rule) {
  std::lock_guard lock(mutex_);
  lockRule_ = rule;
  lockRules_.push_back(rule);
}

void SimAudioHardware::setLevelRule(const LevelRule& rule) {
  std::lock_guard lock(mutex_);
  levelRule_ = rule;
  levelRules_.push_back(rule);
}

std::vector<LevelRule> SimAudioHardware::levelRules() const {
  std::lock_guard lock(mutex_);
  return levelRules_;
}

int SimAudioHardware::levelsRestored(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  auto found = levelsRestored_.find(id);
  return found == levelsRestored_.end() ? 0 : found->second;
}

int SimAudioHardware::levelWrites(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  auto found = levelWrites_.find(id);
  return found == levelWrites_.end() ? 0 : found->second;
}

std::vector<LockRule> SimAudioHardware::lockRules() const {
  std::lock_guard lock(mutex_);
  return lockRules_;
}

int SimAudioHardware::mutesRestored(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  auto found = mutesRestored_.find(id);
  return found == mutesRestored_.end() ? 0 : found->second;
}

void SimAudioHardware::applyRule(AudioObjectID id) {
  SimAudioDevice& device = devices_.at(id);
  if (!rule_.mutes(device.uid) || device.inputStreams == 0 || device.muteBehaviour != MuteBehaviour::Normal) return;
  if (device.mute == 1) return;
  heldByRule_[id] = device.mute;
  device.mute = 1;
  if (device.racedMutes > 0) device.mute = 0;
}

std::vector<NewDeviceRule> SimAudioHardware::newDeviceRules() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

std::vector<AudioObjectID> SimAudioHardware::heldByRule() const {
  std::lock_guard lock(mutex_);
  std::vector<AudioObjectID> ids;
  for (const auto& [id, mute] : heldByRule_) ids.push_back(id);
  return ids;
}

OSStatus SimAudioHardware::read(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                AudioPropertyValue& value, uint32_t& size) const {
  if (object == kAudioObjectSystemObject) {
    if (address != kDeviceListAddress) return kAudioHardwareUnknownPropertyError;
    if (deviceListFails_) return kAudioHardwareUnspecifiedError;
    value = order_;
    size = static_cast<uint32_t>(4 * order_.size());
    return kAudioNoError;
  }
  auto found = devices_.find(object);
  if (found == devices_.end()) return kAudioHardwareBadObjectError;
  const SimAudioDevice& device = found->second;
  const bool inputMain = isInputMain(address);
  if (std::find(device.failingReads.begin(), device.failingReads.end(), address.selector) != device.failingReads.end())
    return kAudioHardwareUnspecifiedError;

  switch (address.selector) {
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName: {
      const auto& text = address.selector == kAudioDevicePropertyDeviceUID ? device.uid : device.name;
      if (address.element != kAudioObjectPropertyElementMain || !text) return kAudioHardwareUnknownPropertyError;
      value = *text;
      size = kStringRefSize;
      return kAudioNoError;
    }
    case kAudioDevicePropertyStreams: {
      uint32_t count;
      if (address.scope == kAudioObjectPropertyScopeInput)
        count = device.inputStreams;
      else if (address.scope == kAudioObjectPropertyScopeOutput)
        count = device.outputStreams;
      else
        return kAudioHardwareUnknownPropertyError;
      if (address.element != kAudioObjectPropertyElementMain) return kAudioHardwareUnknownPropertyError;
      std::vector<AudioObjectID> streams;
      for (uint32_t i = 0; i < count; ++i) streams.push_back(object * 1000 + i);
      value = streams;
      size = 4 * count;
      return kAudioNoError;
    }
    case kAudioDevicePropertyMute:
      if (!inputMain || device.muteBehaviour == MuteBehaviour::Missing) return kAudioHardwareUnknownPropertyError;
      value = device.muteBehaviour == MuteBehaviour::ReportsTwo ? uint32_t{2} : device.mute;
      size = 4;
      return kAudioNoError;
    case kAudioDevicePropertyVolumeScalar: {
      if (address.scope != kAudioObjectPropertyScopeInput) return kAudioHardwareUnknownPropertyError;
      std::optional<float> volume;
      if (address.element == 0) volume = device.mainVolume;
      if (address.element == 1) volume = device.channelVolume;
      if (!volume) return kAudioHardwareUnknownPropertyError;
      value = *volume;
      size = 4;
      return kAudioNoError;
    }
    case kAudioDevicePropertyChannelVolumes:
      if (!inputMain || device.channelVolumes.empty()) return kAudioHardwareUnknownPropertyError;
      value = device.channelVolumes;
      size = static_cast<uint32_t>(4 * device.channelVolumes.size());
      return kAudioNoError;
    case kAudioDevicePropertyDeviceIsRunningSomewhere:
      if (address.scope != kAudioObjectPropertyScopeGlobal || address.element != kAudioObjectPropertyElementMain)
        return kAudioHardwareUnknownPropertyError;
      if (!device.running) return kAudioHardwareUnspecifiedError;
      value = uint32_t{*device.running ? 1u : 0u};
      size = 4;
      return kAudioNoError;
    case kAudioDevicePropertyUsers:
      if (address.element != kAudioObjectPropertyElementMain) return kAudioHardwareUnknownPropertyError;
      value = usersOf(device);
      size = kStringRefSize;
      return kAudioNoError;
    case kAudioDevicePropertyDataSource:
      if (!inputMain || !device.dataSource) return kAudioHardwareUnknownPropertyError;
      value = *device.dataSource;
      size = 4;
      return kAudioNoError;
    case kAudioDevicePropertyDataSourceNameForIDCFString: {
      if (!inputMain) return kAudioHardwareUnknownPropertyError;
      auto* translation = std::get_if<AudioValueTranslation>(&value);
      if (translation == nullptr) return kAudioHardwareBadPropertySizeError;
      size = kTranslationSize;
      auto name = device.dataSourceNames.find(translation->input);
      if (name == device.dataSourceNames.end()) {
        translation->output.reset();
        return kAudioHardwareUnspecifiedError;
      }
      translation->output = name->second;
      return kAudioNoError;
    }
    default:
      // 'diff' among them: it can be listened to, not read.
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus SimAudioHardware::write(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 const AudioPropertyValue& value) {
  if (object == kAudioObjectSystemObject)
    return address == kDeviceListAddress ? kAudioHardwareIllegalOperationError : kAudioHardwareUnknownPropertyError;
  auto found = devices_.find(object);
  if (found == devices_.end()) return kAudioHardwareBadObjectError;
  SimAudioDevice& device = found->second;

  switch (address.selector) {
    case kAudioDevicePropertyMute: {
      if (!isInputMain(address) || device.muteBehaviour == MuteBehaviour::Missing)
        return kAudioHardwareUnknownPropertyError;
      const auto* wanted = std::get_if<uint32_t>(&value);
      if (wanted == nullptr) return kAudioHardwareBadPropertySizeError;
      if (device.failingMuteWrites > 0) {
        --device.failingMuteWrites;
        return kAudioHardwareUnspecifiedError;
      }
      if (device.muteBehaviour == MuteBehaviour::IgnoresWrites) return kAudioNoError;
      if (device.muteBehaviour == MuteBehaviour::PassesOnThirdAttempt &&
          muteWrites_[object] <= static_cast<int>(device.ignoredMuteWrites))
        return kAudioNoError;
      if (device.mute != *wanted) {
        device.mute = *wanted;
        fireLocked(object, inputAddress(kAudioDevicePropertyMute));
      }
      if (*wanted == 1 && device.racedMutes > 0) {
        --device.racedMutes;
        device.mute = 0;
        fireLocked(object, inputAddress(kAudioDevicePropertyMute));
      }
      return kAudioNoError;
    }
    case kAudioDevicePropertyVolumeScalar: {
      if (address.scope != kAudioObjectPropertyScopeInput) return kAudioHardwareUnknownPropertyError;
      std::optional<float>* volume = nullptr;
      if (address.element == 0) volume = &device.mainVolume;
      if (address.element == 1) volume = &device.channelVolume;
      if (volume == nullptr || !*volume) return kAudioHardwareUnknownPropertyError;
      const auto* wanted = std::get_if<float>(&value);
      if (wanted == nullptr) return kAudioHardwareBadPropertySizeError;
      float clamped = std::clamp(*wanted, 0.0f, 1.0f);
      if (**volume != clamped) {
        *volume = clamped;
        fireLocked(object, inputAddress(kAudioDevicePropertyVolumeScalar, address.element));
      }
      return kAudioNoError;
    }
    case kAudioDevicePropertyChannelVolumes: {
      if (!isInputMain(address) || device.channelVolumes.empty()) return kAudioHardwareUnknownPropertyError;
      const auto* wanted = std::get_if<std::vector<float>>(&value);
      if (wanted == nullptr || wanted->size() != device.channelVolumes.size())
        return kAudioHardwareBadPropertySizeError;
      applyChannelVolumes(object, device, *wanted);
      return kAudioNoError;
    }
    case kAudioDevicePropertyDataSource: {
      if (!isInputMain(address) || !device.dataSource) return kAudioHardwareUnknownPropertyError;
      const auto* wanted = std::get_if<uint32_t>(&value);
      if (wanted == nullptr) return kAudioHardwareBadPropertySizeError;
      if (*device.dataSource != *wanted) {
        device.dataSource = *wanted;
        fireLocked(object, inputAddress(kAudioDevicePropertyDataSource));
      }
      return kAudioNoError;
    }
    case kAudioDevicePropertyDeviceUID:
    case kAudioObjectPropertyName:
    case kAudioDevicePropertyStreams:
    case kAudioDevicePropertyDeviceIsRunningSomewhere:
    case kAudioDevicePropertyDataSourceNameForIDCFString:
    case kAudioDevicePropertyDeviceHasChanged:
    case kAudioDevicePropertyUsers:
      return kAudioHardwareIllegalOperationError;
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

AudioObjectID SimAudioHardware::addDevice(const SimAudioDevice& device) {
  std::lock_guard lock(mutex_);
  AudioObjectID id = device.id.value_or(nextId_);
  if (id == kAudioObjectUnknown || id == kAudioObjectSystemObject || devices_.count(id) != 0)
    throw std::invalid_argument("SimAudioHardware::addDevice: id " + std::to_string(id) + " is taken");
  if (id >= nextId_) nextId_ = id + 1;
  SimAudioDevice stored = device;
  stored.id = id;
  devices_.emplace(id, std::move(stored));
  order_.push_back(id);
  applyRule(id);
  fireLocked(kAudioObjectSystemObject, kDeviceListAddress);
  return id;
}

void SimAudioHardware::removeDevice(AudioObjectID id) {
  std::lock_guard lock(mutex_);
  deviceOrThrow(id);
  devices_.erase(id);
  heldByRule_.erase(id);
  std::erase(order_, id);
  std::erase_if(registrations_, [&](const Registration& registration) { return registration.object == id; });
  fireLocked(kAudioObjectSystemObject, kDeviceListAddress);
}

AudioObjectID SimAudioHardware::replugDevice(AudioObjectID id, uint32_t muteAfter) {
  std::lock_guard lock(mutex_);
  SimAudioDevice device = deviceOrThrow(id);
  const AudioObjectID fresh = nextId_++;
  device.id = fresh;
  device.mute = muteAfter;
  devices_.erase(id);
  heldByRule_.erase(id);
  devices_.emplace(fresh, std::move(device));
  std::replace(order_.begin(), order_.end(), id, fresh);
  applyRule(fresh);
  std::erase_if(registrations_, [&](const Registration& registration) { return registration.object == id; });
  // The removal and the arrival are both reported.
  fireLocked(kAudioObjectSystemObject, kDeviceListAddress);
  fireLocked(kAudioObjectSystemObject, kDeviceListAddress);
  return fresh;
}

std::vector<AudioObjectID> SimAudioHardware::renumberDevices() {
  std::lock_guard lock(mutex_);
  std::map<AudioObjectID, SimAudioDevice> renumbered;
  for (AudioObjectID& id : order_) {
    SimAudioDevice device = devices_.at(id);
    id = nextId_++;
    device.id = id;
    renumbered.emplace(id, std::move(device));
  }
  devices_ = std::move(renumbered);
  heldByRule_.clear();
  for (AudioObjectID id : order_) applyRule(id);
  std::erase_if(registrations_,
                [](const Registration& registration) { return registration.object != kAudioObjectSystemObject; });
  fireLocked(kAudioObjectSystemObject, kDeviceListAddress);
  return order_;
}

void SimAudioHardware::failMuteWrites(AudioObjectID id, uint32_t count) {
  std::lock_guard lock(mutex_);
  deviceOrThrow(id).failingMuteWrites = count;
}

void SimAudioHardware::setReadFails(AudioObjectID id, uint32_t selector, bool fails) {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t>& failing = deviceOrThrow(id).failingReads;
  std::erase(failing, selector);
  if (fails) failing.push_back(selector);
}

void SimAudioHardware::failServiceMutes(bool fails) {
  std::lock_guard lock(mutex_);
  serviceMutesFail_ = fails;
}

void SimAudioHardware::setMute(AudioObjectID id, uint32_t value) {
  std::lock_guard lock(mutex_);
  SimAudioDevice& device = deviceOrThrow(id);
  if (device.muteBehaviour == MuteBehaviour::Missing)
    throw std::logic_error("SimAudioHardware::setMute: the device has no mute control");
  if (device.mute == value) return;
  if (value == 0 && lockRule_.locks(device.uid) && !unmutedByProgram_.contains(id) && !serviceMutesFail_ &&
      device.muteBehaviour == MuteBehaviour::Normal && device.failingMuteWrites == 0) {
    // Undone in the same turn: reported as the re-mute alone, not as two changes.
    ++mutesRestored_[id];
    fireAboutLocked(id,
                    {kAudioHardwarePropertyRemuted, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
    return;
  }
  device.mute = value;
  fireLocked(id, inputAddress(kAudioDevicePropertyMute));
}

void SimAudioHardware::setVolume(AudioObjectID id, uint32_t element, std::optional<float> value) {
  std::lock_guard lock(mutex_);
  SimAudioDevice& device = deviceOrThrow(id);
  if (element > 1) throw std::invalid_argument("SimAudioHardware::setVolume: element 0 or 1");
  std::optional<float>& volume = element == 0 ? device.mainVolume : device.channelVolume;
  if (volume == value) return;
  volume = value;
  fireLocked(id, inputAddress(kAudioDevicePropertyVolumeScalar, element));
}

void SimAudioHardware::applyChannelVolumes(AudioObjectID object, SimAudioDevice& device,
                                           const std::vector<float>& volumes) {
  if (device.channelVolumes == volumes) return;
  device.channelVolumes = volumes;
  float sum = 0;
  for (float volume : volumes) sum += volume;
  const float average = std::min(1.0f, sum / static_cast<float>(volumes.size()));
  const float first = std::min(1.0f, volumes.front());
  if (device.mainVolume && *device.mainVolume != average) device.mainVolume = average;
  if (device.channelVolume && *device.channelVolume != first) device.channelVolume = first;
  // Every change of the levels is reported on both, as a server reports a change
  // of the device without saying which of its values moved.
  fireLocked(object, inputAddress(kAudioDevicePropertyVolumeScalar, 0));
  fireLocked(object, inputAddress(kAudioDevicePropertyVolumeScalar, 1));
}

void SimAudioHardware::setChannelVolumes(AudioObjectID id, const std::vector<float>& volumes) {
  std::lock_guard lock(mutex_);
  SimAudioDevice& device = deviceOrThrow(id);
  if (device.channelVolumes.empty() || volumes.size() != device.channelVolumes.size())
    throw std::invalid_argument("SimAudioHardware::setChannelVolumes: the device's channel count");
  const std::vector<float>* held = levelRule_.levelFor(device.uid);
  if (held != nullptr && !serviceLevelsFail_ && !LevelRule::matches(*held, volumes)) {
    // Set back in the same turn, to the level held: reported as that alone.
    applyChannelVolumes(id, device, LevelRule::forChannels(*held, volumes.size()));
    ++levelsRestored_[id];
    fireAboutLocked(
        id, {kAudioHardwarePropertyLevelRestored, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
    return;
  }
  applyChannelVolumes(id, device, volumes);
}

void SimAudioHardware::failServiceLevels(bool fails) {
  std::lock_guard lock(mutex_);
  serviceLevelsFail_ = fails;
}

void SimAudioHardware::setRunning(AudioObjectID id, std::optional<bool> running) {
  std::lock_guard lock(mutex_);
  SimAudioDevice& device = deviceOrThrow(id);
  if (device.running == running) return;
  device.running = running;
  fireLocked(id, {kAudioDevicePropertyDeviceIsRunningSomewhere, kAudioObjectPropertyScopeGlobal,
                  kAudioObjectPropertyElementMain});
}

uint32_t SimAudioHardware::startStream(AudioObjectID id, const DeviceUser& user) {
  std::lock_guard lock(mutex_);
  SimAudioDevice& device = deviceOrThrow(id);
  const std::vector<DeviceUser> before = usersOf(device);
  const std::optional<bool> wasRunning = device.running;
  const uint32_t stream = nextStream_++;
  device.streams.emplace(stream, user);
  device.running = true;
  if (wasRunning != device.running || usersOf(device) != before) fireLocked(id, kRunningAddress);
  return stream;
}

void SimAudioHardware::endStream(AudioObjectID id, uint32_t stream) {
  std::lock_guard lock(mutex_);
  SimAudioDevice& device = deviceOrThrow(id);
  const std::vector<DeviceUser> before = usersOf(device);
  const std::optional<bool> wasRunning = device.running;
  if (device.streams.erase(stream) == 0) throw std::out_of_range("SimAudioHardware::endStream: no such stream");
  if (device.streams.empty()) device.running = false;
  if (wasRunning != device.running || usersOf(device) != before) fireLocked(id, kRunningAddress);
}

void SimAudioHardware::setDataSource(AudioObjectID id, std::optional<uint32_t> source) {
  std::lock_guard lock(mutex_);
  SimAudioDevice& device = deviceOrThrow(id);
  if (device.dataSource == source) return;
  device.dataSource = source;
  fireLocked(id, inputAddress(kAudioDevicePropertyDataSource));
}

void SimAudioHardware::setDataSourceName(AudioObjectID id, uint32_t source, const std::string& name) {
  std::lock_guard lock(mutex_);
  deviceOrThrow(id).dataSourceNames[source] = name;
}

void SimAudioHardware::markChanged(AudioObjectID id) {
  std::lock_guard lock(mutex_);
  deviceOrThrow(id);
  fireLocked(id, inputAddress(kAudioDevicePropertyDeviceHasChanged));
}

void SimAudioHardware::setDeviceListFails(bool fails, bool notify) {
  std::lock_guard lock(mutex_);
  if (deviceListFails_ == fails) return;
  deviceListFails_ = fails;
  if (notify) fireLocked(kAudioObjectSystemObject, kDeviceListAddress);
}

void SimAudioHardware::notify(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  std::lock_guard lock(mutex_);
  fireLocked(object, address);
}

std::optional<SimAudioDevice> SimAudioHardware::device(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  if (found == devices_.end()) return std::nullopt;
  return found->second;
}

std::vector<AudioObjectID> SimAudioHardware::deviceIds() const {
  std::lock_guard lock(mutex_);
  return order_;
}

std::vector<SimAudioHardware::Registration> SimAudioHardware::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

int SimAudioHardware::listenerCount(AudioObjectID object, const AudioObjectPropertyAddress& address) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
    return r.object == object && r.address == address;
  }));
}

std::vector<SimAudioHardware::Call> SimAudioHardware::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int SimAudioHardware::muteWrites(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  auto found = muteWrites_.find(id);
  return found == muteWrites_.end() ? 0 : found->second;
}

int SimAudioHardware::writes(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  auto found = writes_.find(id);
  return found == writes_.end() ? 0 : found->second;
}

std::vector<SimAudioHardware::Call> SimAudioHardware::writeLog() const {
  std::lock_guard lock(mutex_);
  std::vector<Call> writes;
  for (const Call& call : calls_)
    if (call.kind == CallKind::Set) writes.push_back(call);
  return writes;
}

void SimAudioHardware::waitForListenersIdle() { dispatcher_.waitUntilIdle(); }

SimAudioDevice& SimAudioHardware::deviceOrThrow(AudioObjectID id) {
  auto found = devices_.find(id);
  if (found == devices_.end()) throw std::out_of_range("SimAudioHardware: no device " + std::to_string(id));
  return found->second;
}

void SimAudioHardware::fireLocked(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  for (const auto& registration : registrations_) {
    if (registration.object == object && registration.address == address)
      dispatcher_.enqueue({registration.proc, object, registration.address, registration.clientData});
  }
}

void SimAudioHardware::fireAboutLocked(AudioObjectID device, const AudioObjectPropertyAddress& address) {
  for (const auto& registration : registrations_) {
    if (registration.object == kAudioObjectSystemObject && registration.address == address)
      dispatcher_.enqueue({registration.proc, device, registration.address, registration.clientData});
  }
}

void SimAudioHardware::recordCall(CallKind kind, AudioObjectID object, const AudioObjectPropertyAddress& address,
                                  const AudioPropertyValue& value, OSStatus status) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{kind, object, address, value, status, std::this_thread::get_id()});
}

}  // namespace hushgate::sim
