#include "platform/linux/dbus_control_service.h"

#include <malloc.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include "platform/linux/caller_executable.h"
#include "platform/linux/dbus_control_interface.h"
#include "platform/linux/dbus_control_types.h"
#include "platform/linux/dbus_level_types.h"
#include "platform/linux/dbus_listener_types.h"
#include "platform/linux/log_categories.h"

namespace hushgate {
namespace {

constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
// How long the calls must have stopped before memory goes back.
constexpr int kTrimDelayMs = 500;
// Unique names of clients remembered; a client that comes back is asked again.
constexpr size_t kCallersKept = 64;
// How much of a UID an error message repeats.
constexpr qsizetype kEchoedCharacters = 64;

QString q(const std::string& text) { return QString::fromStdString(text); }

// The microphones as the Microphones property shows them: who records from
// each is the Listeners property's, which a hold keeps open HeldOpen's.
std::vector<ControlMicrophone> withoutListeners(std::vector<ControlMicrophone> microphones) {
  for (ControlMicrophone& microphone : microphones) {
    microphone.listeners.clear();
    // And the held level is the HeldLevels property's.
    microphone.heldLevel.reset();
    microphone.openForPushToTalkHold = false;
  }
  return microphones;
}

QStringList heldOpen(const std::vector<ControlMicrophone>& microphones) {
  QStringList uids;
  for (const ControlMicrophone& microphone : microphones)
    if (microphone.openForPushToTalkHold) uids.append(q(microphone.uid));
  return uids;
}

// The start of a text for an error message: never the whole of a hostile one.
QString echoed(const QString& text) {
  if (text.size() <= kEchoedCharacters) return text;
  qsizetype cut = kEchoedCharacters;
  if (text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut) + QStringLiteral("…");
}

// The interface element of the kept XML, which QtDBus sets among the standard ones.
QString interfaceElement() {
  const QString xml = QString::fromUtf8(kControlInterfaceXml);
  const qsizetype begin = xml.indexOf(QStringLiteral("<interface "));
  const QString end = QStringLiteral("</interface>");
  const qsizetype close = xml.indexOf(end, begin);
  if (begin < 0 || close < 0) return {};
  return xml.mid(begin, close + end.size() - begin) + QLatin1Char('\n');
}

// Properties in the interface's order (a QVariantMap would sort them).
QDBusArgument propertyMap(const std::vector<std::pair<QString, QVariant>>& properties) {
  QDBusArgument map;
  map.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
  for (const auto& [name, value] : properties) {
    map.beginMapEntry();
    map << name << QDBusVariant(value);
    map.endMapEntry();
  }
  map.endMap();
  return map;
}

}  // namespace

DbusControlService::DbusControlService(QDBusConnection connection) : connection_(std::move(connection)) {
  registerControlDbusTypes();
  registerListenerDbusTypes();
  registerLevelDbusTypes();
  trim_.setSingleShot(true);
  trim_.setInterval(kTrimDelayMs);
  connect(&trim_, &QTimer::timeout, this, [] { malloc_trim(0); });
}

DbusControlService::~DbusControlService() { setRequests(nullptr); }

void DbusControlService::setRequests(ControlRequests* requests) {
  requests_ = requests;
  if (requests_ != nullptr && !exported_ && connection_.isConnected()) {
    exported_ = connection_.registerVirtualObject(QString::fromLatin1(kControlObjectPath), this);
  } else if (requests_ == nullptr && exported_) {
    connection_.unregisterObject(QString::fromLatin1(kControlObjectPath));
    exported_ = false;
  }
}

QString DbusControlService::introspect(const QString&) const {
  static const QString element = interfaceElement();
  return element;
}

void DbusControlService::publish(const ControlState& published) {
  const ControlState old = std::move(state_);
  state_ = published;
  std::vector<std::pair<QString, QVariant>> changed;
  for (const char* name :
       {"Microphones", "LockSummary", "Version", "Listeners", "HoldLevels", "HeldLevels", "HeldOpen"}) {
    const std::string which = name;
    const bool differs = which == "Microphones"
                             ? withoutListeners(old.microphones) != withoutListeners(state_.microphones)
                         : which == "LockSummary" ? old.lockSummary != state_.lockSummary
                         : which == "Version"     ? old.version != state_.version
                         : which == "HoldLevels"  ? old.levelsHeld != state_.levelsHeld
                         : which == "HeldOpen"    ? heldOpen(old.microphones) != heldOpen(state_.microphones)
                         : which == "HeldLevels" ? heldLevelsList(old.microphones) != heldLevelsList(state_.microphones)
                                                 : listenersList(old.microphones) != listenersList(state_.microphones);
    if (differs) changed.emplace_back(QString::fromLatin1(name), property(QString::fromLatin1(name)));
  }
  if (changed.empty() || !exported_) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(kControlObjectPath), QString::fromLatin1(kPropertiesInterface),
                                 QStringLiteral("PropertiesChanged"));
  signal << QString::fromLatin1(kControlInterface) << QVariant::fromValue(propertyMap(changed)) << QStringList();
  send(signal);
}

void DbusControlService::accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) {
  if (!exported_) return;
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kControlObjectPath), QString::fromLatin1(kControlInterface), QStringLiteral("AccessChanged"));
  signal << q(uid) << inUse << QVariant::fromValue(toDbusList(users));
  send(signal);
}

void DbusControlService::accessDenied(const std::string& uid, uint32_t count) {
  if (!exported_) return;
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kControlObjectPath), QString::fromLatin1(kControlInterface), QStringLiteral("AccessDenied"));
  signal << q(uid) << count;
  send(signal);
}

void DbusControlService::send(const QDBusMessage& message) { connection_.send(message); }

QVariant DbusControlService::property(const QString& name) const {
  if (name == QLatin1String("Microphones")) return QVariant::fromValue(toDbusList(state_.microphones));
  if (name == QLatin1String("LockSummary")) return q(state_.lockSummary);
  if (name == QLatin1String("Version")) return q(state_.version);
  if (name == QLatin1String("Listeners")) return QVariant::fromValue(listenersList(state_.microphones));
  if (name == QLatin1String("HoldLevels")) return state_.levelsHeld;
  if (name == QLatin1String("HeldLevels")) return QVariant::fromValue(heldLevelsList(state_.microphones));
  if (name == QLatin1String("HeldOpen")) return heldOpen(state_.microphones);
  return {};
}

bool DbusControlService::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString interface = message.interface();
  if (interface == QLatin1String(kPropertiesInterface)) {
    handleProperties(message);
    return true;
  }
  if (interface.isEmpty() || interface == QLatin1String(kControlInterface)) {
    handleMethod(message);
    return true;
  }
  // Introspection and the peer interface are QtDBus's own.
  return false;
}

void DbusControlService::handleProperties(const QDBusMessage& message) {
  const QString method = message.member();
  const QList<QVariant> args = message.arguments();
  const auto ours = [&] { return !args.isEmpty() && args.at(0).toString() == QLatin1String(kControlInterface); };
  if (method == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
    if (!ours()) {
      send(message.createErrorReply(QDBusError::UnknownInterface, args.at(0).toString()));
      return;
    }
    send(message.createReply(QVariant::fromValue(propertyMap({{QStringLiteral("Microphones"), property("Microphones")},
                                                              {QStringLiteral("LockSummary"), property("LockSummary")},
                                                              {QStringLiteral("Version"), property("Version")},
                                                              {QStringLiteral("Listeners"), property("Listeners")},
                                                              {QStringLiteral("HoldLevels"), property("HoldLevels")},
                                                              {QStringLiteral("HeldLevels"), property("HeldLevels")},
                                                              {QStringLiteral("HeldOpen"), property("HeldOpen")}}))));
    return;
  }
  if (method == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
    const QVariant value = ours() ? property(args.at(1).toString()) : QVariant();
    if (!value.isValid()) {
      send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No such property")));
      return;
    }
    send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return;
  }
  if (method == QLatin1String("Set")) {
    send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                  QStringLiteral("The properties are read-only")));
    return;
  }
  send(message.createErrorReply(QDBusError::UnknownMethod, method));
}

void DbusControlService::handleMethod(const QDBusMessage& message) {
  const QString method = message.member();
  if (requests_ == nullptr) {
    send(message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("Hushgate is not serving requests")));
    return;
  }
  trim_.start();
  if ((method == QLatin1String("LockAll") || method == QLatin1String("UnlockAll")) && message.signature().isEmpty()) {
    const bool lock = method == QLatin1String("LockAll");
    // Answered when served: one that waits for its turn may still be refused.
    requests_->lockAll(lock, lock ? ControlCaller{} : callerOf(message.service()),
                       [this, message](ControlAnswer served) { answer(message, served, {}); });
    return;
  }
  if (method == QLatin1String("SetLocked") && message.signature() == QLatin1String("sb")) {
    const QString uid = message.arguments().at(0).toString();
    const bool locked = message.arguments().at(1).toBool();
    // The UID goes into a message as text, never as a format, and only its start.
    if (uid.toUtf8().size() > kMaxUidBytes) {
      qCWarning(lcControl).noquote() << "refused SetLocked from" << message.service() << ": the UID is longer than"
                                     << kMaxUidBytes << "bytes";
      send(message.createErrorReply(
          QString::fromLatin1(kInvalidArgsError),
          QStringLiteral("The UID is longer than %1 bytes: %2").arg(kMaxUidBytes).arg(echoed(uid))));
      return;
    }
    requests_->setLocked(uid.toStdString(), locked, locked ? ControlCaller{} : callerOf(message.service()),
                         [this, message, uid](ControlAnswer served) { answer(message, served, uid); });
    return;
  }
  if (method == QLatin1String("SetHeldLevel") && message.signature() == QLatin1String("sbu")) {
    const QString uid = message.arguments().at(0).toString();
    const bool held = message.arguments().at(1).toBool();
    const uint percent = message.arguments().at(2).toUInt();
    if (uid.toUtf8().size() > kMaxUidBytes || (held && percent > static_cast<uint>(kMaxHeldPercent))) {
      qCWarning(lcControl).noquote() << "refused SetHeldLevel from" << message.service()
                                     << ": a UID or a level out of range";
      send(message.createErrorReply(QString::fromLatin1(kInvalidArgsError),
                                    QStringLiteral("The UID is longer than %1 bytes or the level above %2 %: %3")
                                        .arg(kMaxUidBytes)
                                        .arg(kMaxHeldPercent)
                                        .arg(echoed(uid))));
      return;
    }
    answer(
        message,
        requests_->setHeldLevel(uid.toStdString(), held ? std::optional<int>(static_cast<int>(percent)) : std::nullopt,
                                callerOf(message.service())),
        uid);
    return;
  }
  if (method == QLatin1String("LockAll") || method == QLatin1String("UnlockAll") ||
      method == QLatin1String("SetLocked") || method == QLatin1String("SetHeldLevel")) {
    qCWarning(lcControl).noquote() << "refused" << method << "from" << message.service() << ": wrong arguments"
                                   << message.signature();
    send(message.createErrorReply(QString::fromLatin1(kInvalidArgsError),
                                  QStringLiteral("Wrong arguments for %1").arg(method)));
    return;
  }
  send(message.createErrorReply(QDBusError::UnknownMethod, method));
}

void DbusControlService::answer(const QDBusMessage& message, ControlAnswer answer, const QString& uid) {
  switch (answer) {
    case ControlAnswer::Done:
      send(message.createReply());
      return;
    case ControlAnswer::NoSuchMicrophone:
      send(message.createErrorReply(QString::fromLatin1(kNoSuchMicrophoneError),
                                    QStringLiteral("No microphone has the UID ") + echoed(uid)));
      return;
    case ControlAnswer::ScreenLocked:
      send(message.createErrorReply(
          QString::fromLatin1(kScreenLockedError),
          QStringLiteral("The screen is locked: microphones stay locked until it is unlocked")));
      return;
    case ControlAnswer::LevelsNotHeld:
      send(message.createErrorReply(QString::fromLatin1(kLevelsNotHeldError),
                                    QStringLiteral("Levels are not held: \"Hold microphone levels\" is off")));
      return;
    case ControlAnswer::NoLevel:
      send(message.createErrorReply(QString::fromLatin1(kNoLevelError),
                                    QStringLiteral("The level of the microphone cannot be set: ") + echoed(uid)));
      return;
  }
}

ControlCaller DbusControlService::callerOf(const QString& sender) {
  if (auto known = callers_.find(sender); known != callers_.end()) return known->second;
  ControlCaller caller;
  if (QDBusConnectionInterface* bus = connection_.interface()) {
    const QDBusReply<uint> pid = bus->servicePid(sender);
    if (pid.isValid()) {
      caller.pid = pid.value();
      caller.name = callerExecutable(caller.pid);
    }
  }
  if (callers_.size() >= kCallersKept) callers_.clear();
  callers_.emplace(sender, caller);
  return caller;
}

}  // namespace hushgate
