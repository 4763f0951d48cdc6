#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <map>
#include <string>
#include <vector>

#include "platform/control_types.h"

namespace hushgate {

// A recorder as the Listeners property gives it, (suss): name, pid, binary, and
// the device derived from the microphone it records through ("" when none).
struct DbusListener {
  DeviceUser user;
  friend bool operator==(const DbusListener&, const DbusListener&) = default;
};

// One microphone's recorders, (sa(suss)): its UID and everyone recording from it.
struct DbusMicrophoneListeners {
  std::string uid;
  QList<DbusListener> listeners;
  friend bool operator==(const DbusMicrophoneListeners&, const DbusMicrophoneListeners&) = default;
};

}  // namespace hushgate

Q_DECLARE_METATYPE(hushgate::DbusListener)
Q_DECLARE_METATYPE(hushgate::DbusMicrophoneListeners)

namespace hushgate {

QDBusArgument& operator<<(QDBusArgument& argument, const DbusListener& listener);
const QDBusArgument& operator>>(const QDBusArgument& argument, DbusListener& listener);
QDBusArgument& operator<<(QDBusArgument& argument, const DbusMicrophoneListeners& microphone);
const QDBusArgument& operator>>(const QDBusArgument& argument, DbusMicrophoneListeners& microphone);

// Once per process, before the first use.
void registerListenerDbusTypes();

// The Listeners property of these microphones, in their order.
QList<DbusMicrophoneListeners> listenersList(const std::vector<ControlMicrophone>& microphones);
// Read back: each microphone's recorders by UID.
std::map<std::string, std::vector<DeviceUser>> listenersFrom(const QDBusArgument& argument);

}  // namespace hushgate
