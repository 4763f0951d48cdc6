#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <map>
#include <string>
#include <vector>

#include "platform/control_types.h"

namespace hushgate {

// One held level as the HeldLevels property gives it, (su): the microphone's
// UID and the level in percent.
struct DbusHeldLevel {
  std::string uid;
  uint32_t percent = 0;
  friend bool operator==(const DbusHeldLevel&, const DbusHeldLevel&) = default;
};

}  // namespace hushgate

Q_DECLARE_METATYPE(hushgate::DbusHeldLevel)

namespace hushgate {

QDBusArgument& operator<<(QDBusArgument& argument, const DbusHeldLevel& level);
const QDBusArgument& operator>>(const QDBusArgument& argument, DbusHeldLevel& level);

// Once per process, before the first use.
void registerLevelDbusTypes();

// The HeldLevels property of these microphones, in their order: those held.
QList<DbusHeldLevel> heldLevelsList(const std::vector<ControlMicrophone>& microphones);
// Read back: each held microphone's level by UID.
std::map<std::string, int> heldLevelsFrom(const QDBusArgument& argument);

}  // namespace hushgate
