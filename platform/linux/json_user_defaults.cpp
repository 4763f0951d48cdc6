#include "platform/linux/json_user_defaults.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/linux/log_categories.h"
#include "platform/linux/message_catalogs.h"

namespace hushgate {

namespace {

const QString kSettings = QStringLiteral("settings");
const QString kDevices = QStringLiteral("devices");
const QString kProgramMuted = QStringLiteral("programMuted");
const QString kHeldLevels = QStringLiteral("heldLevels");
// Far above what any server amplifies to: a stored level past it is not ours.
constexpr double kLoudestStoredLevel = 4.0;
constexpr const char* kTemporaryPrefix = "settings.json.tmp-";
constexpr const char* kAsidePrefix = "settings.json.corrupt-";

// Creates every missing component of path with mode 0700 (the XDG base
// directory rule for directories a program creates).
bool makeDirectories(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Larger than any file this program writes by far; anything bigger is not
// its file, and reading it whole could exhaust memory.
constexpr off_t kMaxFileSize = 1 << 20;

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::string utcTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

std::optional<DefaultsValue> toDefaultsValue(const QJsonValue& value) {
  if (value.isUndefined()) return std::nullopt;  // no such member
  if (value.isBool()) return DefaultsValue{value.toBool()};
  if (value.isString()) return DefaultsValue{value.toString().toStdString()};
  // null included: a member that is there says something was stored.
  return DefaultsValue{OtherValue{}};
}

QJsonValue toJson(const DefaultsValue& value) {
  if (const bool* flag = std::get_if<bool>(&value)) return QJsonValue(*flag);
  if (const std::string* text = std::get_if<std::string>(&value)) return QJsonValue(QString::fromStdString(*text));
  return QJsonValue(QJsonValue::Null);
}

}  // namespace

JsonUserDefaults::JsonUserDefaults(std::string directory) : directory_(std::move(directory)) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  QObject::connect(&flushTimer_, &QTimer::timeout, &flushTimer_, [this] { flush(); });
  switch (checkDirectory()) {
    case DirectoryState::Usable:
      removeStaleTemporaries();
      break;
    case DirectoryState::Refused:
      keepInMemory(translated("its directory is a symbolic link or not a directory"));
      return;
    case DirectoryState::Unavailable:
      break;  // then there is no file to read either; writes try again
  }
  load();
  constructed_ = true;
}

JsonUserDefaults::~JsonUserDefaults() {
  delegate_ = nullptr;
  flush();
}

std::string JsonUserDefaults::defaultDirectory() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return std::string(configHome) + "/hushgate";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/hushgate";
  // No HOME (started by something that cleared the environment): the account's own.
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      entry.pw_dir != nullptr) {
    return std::string(entry.pw_dir) + "/.config/hushgate";
  }
  return "/.config/hushgate";
}

std::string JsonUserDefaults::filePath() const { return directory_ + "/" + kFileName; }

std::optional<DefaultsValue> JsonUserDefaults::objectForKey(const std::string& key) const {
  return toDefaultsValue(settings_.value(QString::fromStdString(key)));
}

void JsonUserDefaults::setObject(const std::string& key, const DefaultsValue& value) {
  const QString name = QString::fromStdString(key);
  const QJsonValue json = toJson(value);
  if (settings_.contains(name) && settings_.value(name) == json) return;
  settings_.insert(name, json);
  markDirty();
}

std::optional<bool> JsonUserDefaults::deviceUnlockedForUid(const std::string& uid) const {
  const QJsonValue value = devices_.value(QString::fromStdString(uid));
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

void JsonUserDefaults::setDeviceUnlockedForUid(const std::string& uid, bool unlocked) {
  const QString name = QString::fromStdString(uid);
  if (devices_.value(name) == QJsonValue(unlocked)) return;
  devices_.insert(name, unlocked);
  markDirty();
}

std::set<std::string> JsonUserDefaults::uidsRememberedUnlocked() const {
  std::set<std::string> uids;
  for (auto it = devices_.begin(); it != devices_.end(); ++it)
    if (it.value().isBool() && it.value().toBool()) uids.insert(it.key().toStdString());
  return uids;
}

bool JsonUserDefaults::deviceMutedByProgramForUid(const std::string& uid) const {
  const QJsonValue value = programMuted_.value(QString::fromStdString(uid));
  return value.isBool() && value.toBool();
}

void JsonUserDefaults::setDeviceMutedByProgramForUid(const std::string& uid, bool muted) {
  const QString name = QString::fromStdString(uid);
  if (muted == deviceMutedByProgramForUid(uid) && (muted || !programMuted_.contains(name))) return;
  if (muted)
    programMuted_.insert(name, true);
  else
    programMuted_.remove(name);
  markDirty();
}

std::optional<std::vector<float>> JsonUserDefaults::deviceHeldLevelForUid(const std::string& uid) const {
  const QJsonValue value = heldLevels_.value(QString::fromStdString(uid));
  if (!value.isArray()) return std::nullopt;
  std::vector<float> level;
  for (const QJsonValue channel : value.toArray()) {
    if (!channel.isDouble()) return std::nullopt;
    const double volume = channel.toDouble();
    if (!(volume >= 0.0 && volume <= kLoudestStoredLevel)) return std::nullopt;
    level.push_back(static_cast<float>(volume));
  }
  return level;
}

void JsonUserDefaults::setDeviceHeldLevelForUid(const std::string& uid,
                                                const std::optional<std::vector<float>>& level) {
  const QString name = QString::fromStdString(uid);
  if (!level) {
    if (!heldLevels_.contains(name)) return;
    heldLevels_.remove(name);
    markDirty();
    return;
  }
  QJsonArray channels;
  for (float volume : *level) channels.append(static_cast<double>(volume));
  if (heldLevels_.value(name) == QJsonValue(channels)) return;
  heldLevels_.insert(name, channels);
  markDirty();
}

void JsonUserDefaults::forgetHeldLevels() {
  if (heldLevels_.isEmpty()) return;
  heldLevels_ = {};
  markDirty();
}

void JsonUserDefaults::markDirty() {
  dirty_ = true;
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void JsonUserDefaults::flush() {
  flushTimer_.stop();
  if (!dirty_ || !writable_) return;
  QJsonObject root = root_;
  root.insert(kSettings, settings_);
  root.insert(kDevices, devices_);
  if (!programMuted_.isEmpty() || root.contains(kProgramMuted)) root.insert(kProgramMuted, programMuted_);
  if (!heldLevels_.isEmpty() || root.contains(kHeldLevels)) root.insert(kHeldLevels, heldLevels_);
  // A failed write stays dirty, so the next change or the flush at quit tries again.
  std::string failure;
  const bool written = writeFile(QJsonDocument(root).toJson(QJsonDocument::Indented), failure);
  if (written) dirty_ = false;
  // Last: the delegate may change a setting in answer, which arms the timer again.
  if (delegate_ == nullptr) return;
  if (written)
    delegate_->settingsSaved();
  else
    delegate_->settingsNotSaved({filePath(), failure});
}

JsonUserDefaults::DirectoryState JsonUserDefaults::checkDirectory() {
  const auto slash = directory_.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(directory_.substr(0, slash))) {
    return DirectoryState::Unavailable;
  }
  if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) return DirectoryState::Unavailable;
  // The directory itself, never what a link in its place points to: its mode
  // is changed below, and the file in it is replaced.
  const int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno == ELOOP || errno == ENOTDIR ? DirectoryState::Refused : DirectoryState::Unavailable;
  }
  // The directory is ours alone: whatever made it looser, the settings and
  // the device list are nobody else's business.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != 0700) ::fchmod(fd, 0700);
  ::close(fd);
  return DirectoryState::Usable;
}

void JsonUserDefaults::keepInMemory(const std::string& reason) {
  writable_ = false;
  if (!constructed_ && !readTrouble_) readTrouble_ = SettingsFileTrouble{filePath(), reason};
  if (reported_) return;
  reported_ = true;
  qCWarning(lcSettings, "%s cannot be read (%s): settings kept in memory only", filePath().c_str(), reason.c_str());
  // The path and the reason are data, filled into the "%@" in order.
  std::string line = translated(
      // TRANSLATORS: console line; the first %@ is the settings file's path, the second why it cannot be read.
      "Hushgate: the settings file %@ cannot be read right now (%@); this run keeps its settings in memory and "
      "leaves the file as it is");
  size_t at = 0;
  for (const std::string& part : {filePath(), reason}) {
    at = line.find("%@", at);
    if (at == std::string::npos) break;
    line.replace(at, 2, part);
    at += part.size();
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
}

void JsonUserDefaults::load() {
  const std::string path = filePath();
  // Neither a link (to /dev/zero, say) nor a FIFO, which would block the
  // start until someone writes to it: only a regular file of a sane size.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A file that cannot be opened or read now (too many open files, an I/O
  // error, a permission problem) may be perfectly good, and so may the
  // target of a link: it is neither moved aside nor written over; this run
  // keeps its settings in memory only.
  if (fd < 0) {
    if (errno == ENOENT) return;
    keepInMemory(errno == ELOOP ? translated("it is a symbolic link") : std::strerror(errno));
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    keepInMemory(std::strerror(errno));
    ::close(fd);
    return;
  }
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxFileSize) {
    keepInMemory(S_ISREG(info.st_mode) ? translated("it is larger than 1 MiB")
                                       : translated("it is not a regular file"));
    ::close(fd);
    return;
  }
  QByteArray contents;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      keepInMemory(std::strerror(errno));
      ::close(fd);
      return;
    }
    if (got == 0) break;
    contents.append(buffer, got);
    if (contents.size() > kMaxFileSize) {
      // It grew while being read.
      keepInMemory(translated("it is larger than 1 MiB"));
      ::close(fd);
      return;
    }
  }
  ::close(fd);

  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(contents, &error);
  const QJsonObject root = document.object();
  const bool shaped = error.error == QJsonParseError::NoError && document.isObject() &&
                      (!root.contains(kSettings) || root.value(kSettings).isObject()) &&
                      (!root.contains(kDevices) || root.value(kDevices).isObject());
  if (!shaped) {
    setAside();
    return;
  }
  root_ = root;
  settings_ = root.value(kSettings).toObject();
  devices_ = root.value(kDevices).toObject();
  programMuted_ = root.value(kProgramMuted).toObject();
  heldLevels_ = root.value(kHeldLevels).toObject();
}

void JsonUserDefaults::setAside() {
  const std::string path = filePath();
  const std::string base = directory_ + "/" + kAsidePrefix + utcTimeStamp();
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      qCWarning(lcSettings, "%s is not a settings file: set aside as %s", path.c_str(), aside.c_str());
      syncDirectory(directory_);
      markDirty();  // a fresh file at the end of this turn
      return;
    }
    if (errno == EEXIST) continue;
    if (errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: check first, accepting the small window.
      struct stat info {};
      if (::lstat(aside.c_str(), &info) == 0) continue;
      if (::rename(path.c_str(), aside.c_str()) == 0) {
        qCWarning(lcSettings, "%s is not a settings file: set aside as %s", path.c_str(), aside.c_str());
        syncDirectory(directory_);
        markDirty();
        return;
      }
    }
    break;
  }
  qCWarning(lcSettings, "%s is not a settings file and cannot be set aside (%s): it is left as it is", path.c_str(),
            std::strerror(errno));
  writable_ = false;
}

void JsonUserDefaults::removeStaleTemporaries() {
  // Left behind by a run that died between creating and renaming its file.
  DIR* dir = ::opendir(directory_.c_str());
  if (dir == nullptr) return;
  const std::string prefix = kTemporaryPrefix;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

bool JsonUserDefaults::writeFile(const QByteArray& contents, std::string& failure) {
  switch (checkDirectory()) {
    case DirectoryState::Usable:
      break;
    case DirectoryState::Refused:
      failure = translated("its directory is a symbolic link or not a directory");
      keepInMemory(failure);
      return false;
    case DirectoryState::Unavailable:
      failure = std::strerror(errno);
      qCWarning(lcSettings, "%s cannot be made (%s)", directory_.c_str(), failure.c_str());
      return false;
  }
  std::string temporary = directory_ + "/" + kTemporaryPrefix + "XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    failure = std::strerror(errno);
    qCWarning(lcSettings, "%s could not be written (%s)", filePath().c_str(), failure.c_str());
    return false;
  }
  // Each step's own error: a full disk shows at the write or at the fsync.
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       writeAll(fd, contents.constData(), static_cast<size_t>(contents.size())) && ::fsync(fd) == 0;
  if (!written) failure = std::strerror(errno);
  const bool closed = ::close(fd) == 0;
  if (written && !closed) failure = std::strerror(errno);
  const bool renamed = written && closed && ::rename(temporary.c_str(), filePath().c_str()) == 0;
  if (written && closed && !renamed) failure = std::strerror(errno);
  if (!renamed) {
    qCWarning(lcSettings, "%s could not be written (%s)", filePath().c_str(), failure.c_str());
    ::unlink(temporary.c_str());
    return false;
  }
  syncDirectory(directory_);
  return true;
}

}  // namespace hushgate
