#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <vector>

#include "platform/control_types.h"

// The control interface's values on the bus, for the program that exports them
// and hushgatectl that reads them: a user is (sus), a microphone (ssbba(sus)).
// Texts travel as UTF-8; a byte that is not valid UTF-8 arrives replaced.
Q_DECLARE_METATYPE(hushgate::DeviceUser)
Q_DECLARE_METATYPE(hushgate::ControlMicrophone)

namespace hushgate {

QDBusArgument& operator<<(QDBusArgument& argument, const DeviceUser& user);
const QDBusArgument& operator>>(const QDBusArgument& argument, DeviceUser& user);
QDBusArgument& operator<<(QDBusArgument& argument, const ControlMicrophone& microphone);
const QDBusArgument& operator>>(const QDBusArgument& argument, ControlMicrophone& microphone);

// Makes the types known to QtDBus; once per process, before the first use.
void registerControlDbusTypes();

QList<DeviceUser> toDbusList(const std::vector<DeviceUser>& users);
QList<ControlMicrophone> toDbusList(const std::vector<ControlMicrophone>& microphones);
std::vector<DeviceUser> usersFrom(const QDBusArgument& argument);
std::vector<ControlMicrophone> microphonesFrom(const QDBusArgument& argument);

}  // namespace hushgate
