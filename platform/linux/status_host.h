#pragma once

#include <QDBusConnection>
#include <QString>
#include <string>
#include <string_view>

namespace hushgate {

// The desktop shells whose panels treat a status item's menu in their own
// way, told apart by the program on the other end of the bus:
// - GNOME Shell's AppIndicator extension (its watcher runs inside gnome-shell)
//   draws the exported menu at most as tall as the screen and cannot scroll
//   it: rows past the edge cannot be reached, and a submenu opened there shows
//   nothing;
// - Plasma (its watcher runs in kded, its panel is plasmashell) calls Activate
//   on a left click whatever ItemIsMenu says, and draws the exported menu
//   itself only when that call fails; it draws an empty box for a check mark
//   that is off, also on a heading.
enum class StatusHost { Other, GnomeShell, Plasma };

StatusHost statusHostOfProgram(std::string_view program);

// The file name of the program a bus name's owner runs, as the kernel tells
// it; empty when the name has no owner or its process cannot be read.
std::string busPeerProgram(const QDBusConnection& bus, const QString& name);

// The shell whose watcher the status items register with on `bus`.
StatusHost watcherHost(const QDBusConnection& bus);

}  // namespace hushgate
