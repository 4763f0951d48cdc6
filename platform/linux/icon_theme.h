#pragma once

#include <string>
#include <vector>

namespace hushgate {

// The desktop file's id: what the desktop groups the program's windows and
// notifications under.
inline constexpr const char* kDesktopEntryId = "hushgate";
// The application's icon in the icon theme.
inline constexpr const char* kApplicationIconName = "hushgate";

// The sizes the icons are drawn at, for panels and dialogs that take pixmaps.
inline constexpr int kIconPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// The icon-theme name of a status image ("Status lock" is "hushgate-locked"),
// or empty for an image that has none.
std::string themeIconNameForImage(const std::string& imageName);

// The icon directories of the XDG data directories, most important first:
// $XDG_DATA_HOME/icons, then each of $XDG_DATA_DIRS followed by /icons.
std::vector<std::string> iconThemeDirectories();

// Whether the hicolor theme, the one every desktop falls back to, holds an
// icon of this name in this context ("status", "apps") at some size: then a
// panel or a notification server finds it by name.
bool hicolorIconInstalled(const std::string& name, const std::string& context);

// A theme icon's copy among the program's resources, drawn at `size`
// (resources/icons/hicolor/<size>x<size>/<context>/<name>.png); empty when missing.
std::string resourceIconFile(const std::string& resourceDirectory, const std::string& context, const std::string& name,
                             int size);

// What a notification names as its icon: the theme's application icon when
// installed, else the absolute path of the resource copy (empty when missing).
std::string notificationIcon(const std::string& resourceDirectory);

}  // namespace hushgate
