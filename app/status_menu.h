#pragma once

#include <array>

#include "platform/menu.h"
#include "platform/translator.h"

namespace hushgate {

// The menu's rows for microphones, lockable and not: the first this many
// lockable microphones of the list are shown in a row each, the others only
// counted and enforced.
constexpr int MicrophoneCapacity = 30;

// The references to the status menu's items that other subsystems change. The
// menu owns the items; it is built once and never rebuilt.
struct StatusMenuItems {
  MenuItem* lockAllItem = nullptr;
  MenuItem* unlockAllItem = nullptr;
  MenuItem* lockSpecificSeparator = nullptr;
  MenuItem* lockSpecificItem = nullptr;
  std::array<MenuItem*, MicrophoneCapacity> micItems{};
  std::array<MenuItem*, MicrophoneCapacity> micNoteItems{};
  std::array<MenuItem*, MicrophoneCapacity> micNote2Items{};
  std::array<MenuItem*, MicrophoneCapacity> micNoteSeparators{};
  std::array<MenuItem*, MicrophoneCapacity> micLockedItems{};
  std::array<MenuItem*, MicrophoneCapacity> micUnlockedItems{};
  // How many rows show a microphone: those of the first this many microphones
  // of the list, as the last layout of the menu gave them.
  int microphoneRows = 0;
  MenuItem* otherMicSeparator = nullptr;
  MenuItem* otherMicHeaderItem = nullptr;
  std::array<MenuItem*, MicrophoneCapacity> otherMicItems{};
  MenuItem* autolockItem = nullptr;
  MenuItem* autolockOnItem = nullptr;
  MenuItem* autolockOffItem = nullptr;
  MenuItem* soundItem = nullptr;
  MenuItem* soundOnItem = nullptr;
  MenuItem* soundOffItem = nullptr;
  MenuItem* autoStartItem = nullptr;
  MenuItem* autoStartOnItem = nullptr;
  MenuItem* autoStartOffItem = nullptr;
  MenuItem* pushToTalkItem = nullptr;
  MenuItem* pushToTalkOnItem = nullptr;
  MenuItem* pushToTalkOffItem = nullptr;
  MenuItem* holdLevelsItem = nullptr;
  MenuItem* holdLevelsOnItem = nullptr;
  MenuItem* holdLevelsOffItem = nullptr;
  Menu* companionMenu = nullptr;
};

// Fills the empty `statusMenu` from the heading down to "Quit". The settings
// items get their submenus later, from attachSettingsSubmenu.
// Every title is in the user's language, as `translator` has it.
StatusMenuItems buildStatusMenu(Menu& statusMenu, const Image* iconInfoImage, const Translator& translator);

// Gives `parent` its "On"/"Off" submenu and returns the two items.
std::pair<MenuItem*, MenuItem*> attachSettingsSubmenu(MenuItem& parent, const std::string& onAction,
                                                      const std::string& offAction, const Translator& translator);

std::string lockOnActionName(int row);
std::string lockOffActionName(int row);

}  // namespace hushgate
