#include "hushgatectl/hushgate_client.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QVariantMap>

#include "hushgatectl/texts.h"
#include "platform/linux/dbus_control_names.h"
#include "platform/linux/dbus_control_types.h"
#include "platform/linux/dbus_level_types.h"
#include "platform/linux/dbus_listener_types.h"

namespace hushgatectl {
namespace {

using hushgate::kControlBusName;
using hushgate::kControlInterface;
using hushgate::kControlObjectPath;
constexpr int kCallTimeoutMs = 10000;
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QString name() { return QString::fromLatin1(kControlBusName); }
QString path() { return QString::fromLatin1(kControlObjectPath); }
QString interface() { return QString::fromLatin1(kControlInterface); }

std::vector<ControlMicrophone> microphonesIn(const QVariant& value) {
  if (value.canConvert<QList<ControlMicrophone>>()) {
    const auto list = value.value<QList<ControlMicrophone>>();
    return {list.begin(), list.end()};
  }
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("a(ssbba(sus))")) return {};
  return hushgate::microphonesFrom(argument);
}

std::map<std::string, int> heldLevelsIn(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("a(su)")) return {};
  return hushgate::heldLevelsFrom(argument);
}

std::map<std::string, std::vector<DeviceUser>> listenersIn(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("a(sa(suss))")) return {};
  return hushgate::listenersFrom(argument);
}

// An absent property (an older Hushgate) reads as empty.
QStringList stringsIn(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QStringList>()) return value.toStringList();
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("as")) return {};
  return qdbus_cast<QStringList>(argument);
}

std::vector<DeviceUser> usersIn(const QVariant& value) {
  if (value.canConvert<QList<DeviceUser>>()) {
    const auto list = value.value<QList<DeviceUser>>();
    return {list.begin(), list.end()};
  }
  if (!value.canConvert<QDBusArgument>()) return {};
  return hushgate::usersFrom(value.value<QDBusArgument>());
}

}  // namespace

// The bus's own thread reads what arrives from the moment the connection is
// made: the types it may have to build are registered before that, never while.
QDBusConnection HushgateClient::sessionBusWithTypes() {
  hushgate::registerControlDbusTypes();
  hushgate::registerListenerDbusTypes();
  hushgate::registerLevelDbusTypes();
  return QDBusConnection::sessionBus();
}

HushgateClient::HushgateClient() : bus_(sessionBusWithTypes()) {}

HushgateClient::~HushgateClient() = default;

bool HushgateClient::running() const {
  QDBusConnectionInterface* bus = bus_.isConnected() ? bus_.interface() : nullptr;
  if (bus == nullptr) return false;
  const QDBusReply<bool> owned = bus->isServiceRegistered(name());
  return owned.isValid() && owned.value();
}

std::optional<QDBusMessage> HushgateClient::call(const QString& on, const QString& method,
                                                 const QVariantList& arguments, Failure& failure) const {
  if (!running()) {
    failure = {true, false, false, localized("Hushgate is not running")};
    return std::nullopt;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(name(), path(), on, method);
  message.setArguments(arguments);
  message.setAutoStartService(false);
  const QDBusMessage reply = bus_.call(message, QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return reply;
  const QString error = reply.errorName();
  failure.noSuchMicrophone = error == QLatin1String(hushgate::kNoSuchMicrophoneError);
  failure.screenLocked = error == QLatin1String(hushgate::kScreenLockedError);
  failure.levelsNotHeld = error == QLatin1String(hushgate::kLevelsNotHeldError);
  failure.notRunning = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                       error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
  failure.message = failure.notRunning ? localized("Hushgate is not running") : reply.errorMessage().toStdString();
  return std::nullopt;
}

std::optional<ControlState> HushgateClient::status(Failure& failure) const {
  const std::optional<QDBusMessage> reply = call(kProperties, QStringLiteral("GetAll"), {interface()}, failure);
  if (!reply || reply->arguments().isEmpty()) return std::nullopt;
  const QVariantMap properties = qdbus_cast<QVariantMap>(reply->arguments().constFirst());
  ControlState status;
  status.microphones = microphonesIn(properties.value(QStringLiteral("Microphones")));
  const auto listeners = listenersIn(properties.value(QStringLiteral("Listeners")));
  for (ControlMicrophone& microphone : status.microphones) {
    auto known = listeners.find(microphone.uid);
    if (known == listeners.end()) continue;
    microphone.listeners = known->second;
    // The users of Microphones carry no source they record through; their
    // entries among the listeners do.
    for (DeviceUser& user : microphone.users)
      for (const DeviceUser& listener : microphone.listeners)
        if (listener.name == user.name && listener.pid == user.pid && listener.binary == user.binary)
          user.through = listener.through;
  }
  const auto held = heldLevelsIn(properties.value(QStringLiteral("HeldLevels")));
  for (ControlMicrophone& microphone : status.microphones)
    if (auto level = held.find(microphone.uid); level != held.end()) microphone.heldLevel = level->second;
  status.levelsHeld = properties.value(QStringLiteral("HoldLevels")).toBool();
  const QStringList heldOpen = stringsIn(properties.value(QStringLiteral("HeldOpen")));
  for (ControlMicrophone& microphone : status.microphones)
    microphone.openForPushToTalkHold = microphone.locked && heldOpen.contains(QString::fromStdString(microphone.uid));
  status.lockSummary = properties.value(QStringLiteral("LockSummary")).toString().toStdString();
  status.version = properties.value(QStringLiteral("Version")).toString().toStdString();
  return status;
}

bool HushgateClient::lockAll(bool lock, Failure& failure) const {
  return call(interface(), lock ? QStringLiteral("LockAll") : QStringLiteral("UnlockAll"), {}, failure).has_value();
}

bool HushgateClient::setLocked(const std::string& uid, bool locked, Failure& failure) const {
  return call(interface(), QStringLiteral("SetLocked"), {QString::fromStdString(uid), locked}, failure).has_value();
}

bool HushgateClient::setHeldLevel(const std::string& uid, std::optional<int> percent, Failure& failure) const {
  return call(interface(), QStringLiteral("SetHeldLevel"),
              {QString::fromStdString(uid), percent.has_value(), static_cast<uint>(percent.value_or(0))}, failure)
      .has_value();
}

void HushgateClient::watch(Handlers handlers) {
  handlers_ = std::move(handlers);
  if (!bus_.isConnected()) return;
  // Only what the holder of Hushgate's name sends counts: QtDBus matches the
  // sender against the name's owner.
  bus_.connect(name(), path(), kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(onPropertiesChanged(QDBusMessage)));
  bus_.connect(name(), path(), interface(), QStringLiteral("AccessChanged"), this, SLOT(onAccessChanged(QDBusMessage)));
  bus_.connect(name(), path(), interface(), QStringLiteral("AccessDenied"), this, SLOT(onAccessDenied(QDBusMessage)));
  nameWatch_ = new QDBusServiceWatcher(name(), bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(nameWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            if (handlers_.runningChanged) handlers_.runningChanged(!owner.isEmpty());
          });
}

void HushgateClient::onPropertiesChanged(const QDBusMessage& message) {
  if (message.signature() != QLatin1String("sa{sv}as") || message.arguments().at(0).toString() != interface()) return;
  const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1));
  const auto microphones = changed.find(QStringLiteral("Microphones"));
  if (microphones != changed.end() && handlers_.microphonesChanged)
    handlers_.microphonesChanged(microphonesIn(*microphones));
  const auto listeners = changed.find(QStringLiteral("Listeners"));
  if (listeners != changed.end() && handlers_.listenersChanged) handlers_.listenersChanged(listenersIn(*listeners));
  const auto heldOpen = changed.find(QStringLiteral("HeldOpen"));
  if (heldOpen != changed.end() && handlers_.heldOpenChanged) {
    std::vector<std::string> uids;
    for (const QString& uid : stringsIn(*heldOpen)) uids.push_back(uid.toStdString());
    handlers_.heldOpenChanged(uids);
  }
}

void HushgateClient::onAccessChanged(const QDBusMessage& message) {
  if (message.signature() != QLatin1String("sba(sus)") || !handlers_.accessChanged) return;
  const QList<QVariant> args = message.arguments();
  handlers_.accessChanged(args.at(0).toString().toStdString(), args.at(1).toBool(), usersIn(args.at(2)));
}

void HushgateClient::onAccessDenied(const QDBusMessage& message) {
  if (message.signature() != QLatin1String("su") || !handlers_.accessDenied) return;
  const QList<QVariant> args = message.arguments();
  handlers_.accessDenied(args.at(0).toString().toStdString(), args.at(1).toUInt());
}

}  // namespace hushgatectl
