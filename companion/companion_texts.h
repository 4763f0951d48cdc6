#pragma once

#include "platform/ui_text.h"

// The companion app's submenu and the texts of the support actions.
// "Shutterpost" is the companion app's name and stays as it is.
namespace hushgate::companion_texts {

inline constexpr UiText kNotInstalled = uiText("Shutterpost is not installed");
// TRANSLATORS: opens the companion app's page in the store.
inline constexpr UiText kInstall = uiText("Install");
inline constexpr UiText kRunning = uiText("Shutterpost is running.");
// TRANSLATORS: the first half of one sentence split over two menu lines, kept
// short: each line is one menu item of its own.
inline constexpr UiText kShortcutsHint1 = uiText("Use keyboard shortcuts for");
// TRANSLATORS: the second half of "Use keyboard shortcuts for / synchronized lock/unlock".
inline constexpr UiText kShortcutsHint2 = uiText("synchronized lock/unlock");
// TRANSLATORS: the first half of one sentence over two menu lines.
inline constexpr UiText kInstalled1 = uiText("Shutterpost is installed");
// TRANSLATORS: the second half of "Shutterpost is installed / but not running.".
inline constexpr UiText kInstalled2 = uiText("but not running.");
// TRANSLATORS: starts the companion app.
inline constexpr UiText kLaunch = uiText("Launch");
// TRANSLATORS: subject of the recommendation; %@ is the program's name.
inline constexpr UiText kRecommendSubject = uiText("Check out %@ ");
// TRANSLATORS: text of the recommendation, before the store's address; %@ is the program's name.
inline constexpr UiText kRecommendText = uiText("%@ in the Mac AppStore");

}  // namespace hushgate::companion_texts
