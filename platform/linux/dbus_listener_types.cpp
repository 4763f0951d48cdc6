/*
 * Carries the recorders of each microphone over the bus as nested lists. listenersList() builds
 * them from the microphones, the stream operators write and read the structures, and
 * listenersFrom() gathers the result into a map. Each << and its >> must keep the same field
 * order.
 */
#include "platform/linux/dbus_listener_types.h"

#include <QDBusMetaType>
#include <QString>

namespace hushgate {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// Unlike the DeviceUser structure of the Microphones property, this one has `through` as a fourth
// field, which is why recorders have a wrapper type of their own.
QDBusArgument& operator<<(QDBusArgument& argument, const DbusListener& listener) {
  argument.beginStructure();
  argument << text(listener.user.name) << listener.user.pid << text(listener.user.binary)
           << text(listener.user.through);
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DbusListener& listener) {
  QString name;
  QString binary;
  QString through;
  argument.beginStructure();
  argument >> name >> listener.user.pid >> binary >> through;
  argument.endStructure();
  listener.user.name = name.toStdString();
  listener.user.binary = binary.toStdString();
  listener.user.through = through.toStdString();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DbusMicrophoneListeners& microphone) {
  argument.beginStructure();
  argument << text(microphone.uid) << microphone.listeners;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DbusMicrophoneListeners& microphone) {
  QString uid;
  argument.beginStructure();
  argument >> uid >> microphone.listeners;
  argument.endStructure();
  microphone.uid = uid.toStdString();
  return argument;
}

// The recorder types come before the microphone types that contain them, whose signature is made
// up from theirs.
void registerListenerDbusTypes() {
  qDBusRegisterMetaType<DbusListener>();
  qDBusRegisterMetaType<QList<DbusListener>>();
  qDBusRegisterMetaType<DbusMicrophoneListeners>();
  qDBusRegisterMetaType<QList<DbusMicrophoneListeners>>();
}

// A microphone nobody records from still gets an entry, with an empty list: two microphones and
// one recorder give two entries.
QList<DbusMicrophoneListeners> listenersList(const std::vector<ControlMicrophone>& microphones) {
  QList<DbusMicrophoneListeners> list;
  for (const ControlMicrophone& microphone : microphones) {
    DbusMicrophoneListeners entry{microphone.uid, {}};
    for (const DeviceUser& user : microphone.listeners) entry.listeners.append(DbusListener{user});
    list.append(entry);
  }
  return list;
}

std::map<std::string, std::vector<DeviceUser>> listenersFrom(const QDBusArgument& argument) {
  QList<DbusMicrophoneListeners> list;
  argument >> list;
  std::map<std::string, std::vector<DeviceUser>> byUid;
  for (const DbusMicrophoneListeners& entry : list) {
    // The lookup creates the entry even when there are no recorders, so the UID stays in the map.
    // Entries that repeat a UID are joined, not replaced.
    std::vector<DeviceUser>& users = byUid[entry.uid];
    for (const DbusListener& listener : entry.listeners) users.push_back(listener.user);
  }
  return byUid;
}

}  // namespace hushgate
