/*
 * Converts users and microphones to and from their D-Bus structures, and vectors of them to and
 * from the lists QtDBus can carry. A structure on the bus has no field names, so each << and its
 * >> must handle the same fields in the same order.
 */
#include "platform/linux/dbus_control_types.h"

#include <QDBusMetaType>
#include <QString>

namespace hushgate {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const DeviceUser& user) {
  argument.beginStructure();
  argument << text(user.name) << user.pid << text(user.binary);
  argument.endStructure();
  return argument;
}

// The texts pass through QString, the type QtDBus reads strings into. `through` is not part of
// this structure and keeps the value it had.
const QDBusArgument& operator>>(const QDBusArgument& argument, DeviceUser& user) {
  QString name;
  QString binary;
  argument.beginStructure();
  argument >> name >> user.pid >> binary;
  argument.endStructure();
  user.name = name.toStdString();
  user.binary = binary.toStdString();
  return argument;
}

// Listeners, the held level and the push-to-talk flag are left out; they travel as properties of
// their own. Another field here would change the signature, and existing readers would no longer
// match it.
QDBusArgument& operator<<(QDBusArgument& argument, const ControlMicrophone& microphone) {
  argument.beginStructure();
  argument << text(microphone.uid) << text(microphone.name) << microphone.locked << microphone.inUse
           << toDbusList(microphone.users);
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ControlMicrophone& microphone) {
  QString uid;
  QString name;
  QList<DeviceUser> users;
  argument.beginStructure();
  argument >> uid >> name >> microphone.locked >> microphone.inUse >> users;
  argument.endStructure();
  microphone.uid = uid.toStdString();
  microphone.name = name.toStdString();
  // assign() replaces any users the microphone already had.
  microphone.users.assign(users.begin(), users.end());
  return argument;
}

void registerControlDbusTypes() {
  qDBusRegisterMetaType<DeviceUser>();
  qDBusRegisterMetaType<QList<DeviceUser>>();
  qDBusRegisterMetaType<ControlMicrophone>();
  qDBusRegisterMetaType<QList<ControlMicrophone>>();
}

QList<DeviceUser> toDbusList(const std::vector<DeviceUser>& users) { return {users.begin(), users.end()}; }

QList<ControlMicrophone> toDbusList(const std::vector<ControlMicrophone>& microphones) {
  return {microphones.begin(), microphones.end()};
}

std::vector<DeviceUser> usersFrom(const QDBusArgument& argument) {
  QList<DeviceUser> users;
  argument >> users;
  return {users.begin(), users.end()};
}

std::vector<ControlMicrophone> microphonesFrom(const QDBusArgument& argument) {
  QList<ControlMicrophone> microphones;
  argument >> microphones;
  return {microphones.begin(), microphones.end()};
}

}  // namespace hushgate
