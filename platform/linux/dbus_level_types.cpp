/*
 * Carries held levels over the bus as a list of UID and percent pairs, picked out of the
 * microphones for sending and turned into a map on arrival.
 */
#include "platform/linux/dbus_level_types.h"

#include <QDBusMetaType>
#include <QString>

namespace hushgate {

QDBusArgument& operator<<(QDBusArgument& argument, const DbusHeldLevel& level) {
  argument.beginStructure();
  argument << QString::fromStdString(level.uid) << level.percent;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DbusHeldLevel& level) {
  QString uid;
  argument.beginStructure();
  argument >> uid >> level.percent;
  argument.endStructure();
  level.uid = uid.toStdString();
  return argument;
}

void registerLevelDbusTypes() {
  qDBusRegisterMetaType<DbusHeldLevel>();
  qDBusRegisterMetaType<QList<DbusHeldLevel>>();
}

QList<DbusHeldLevel> heldLevelsList(const std::vector<ControlMicrophone>& microphones) {
  QList<DbusHeldLevel> list;
  // A microphone without a held level gets no entry at all, so a reader can tell it from one held
  // at 0.
  for (const ControlMicrophone& microphone : microphones)
    if (microphone.heldLevel) list.append({microphone.uid, static_cast<uint32_t>(*microphone.heldLevel)});
  return list;
}

std::map<std::string, int> heldLevelsFrom(const QDBusArgument& argument) {
  QList<DbusHeldLevel> list;
  argument >> list;
  std::map<std::string, int> byUid;
  // If a UID comes twice, the later entry wins.
  for (const DbusHeldLevel& level : list) byUid[level.uid] = static_cast<int>(level.percent);
  return byUid;
}

}  // namespace hushgate
