#pragma once

#include <optional>
#include <string>

#include "platform/alert.h"
#include "platform/workspace.h"

namespace hushgate {

bool isAppInstalled(Workspace& workspace, const std::string& bundleId);
// Case-sensitive: an identifier that differs only in case is another application.
bool isAppRunning(Workspace& workspace, const std::string& bundleId);
bool launchApp(Workspace& workspace, const std::string& bundleId);
std::string storeProductPageURL(const std::string& itemId);
// Escapes what may not stand in an address (reserved characters stay) and opens
// it; false when the workspace fails or the text is not ASCII.
bool openURLString(Workspace& workspace, const std::string& address);
// None when the text holds a character outside ASCII.
std::optional<std::string> addPercentEscapes(const std::string& address);

// The About box: the title, and the body in a read-only text view without
// background at one and a half times the system font size.
Alert makeAboutAlert(const std::string& title, const std::string& body, double systemFontSize);

}  // namespace hushgate
