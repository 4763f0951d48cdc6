#include "companion/workspace_actions.h"

#include <cstdio>

#include "app/build_settings.h"
#include "text/text_format.h"

namespace hushgate {

bool isAppInstalled(Workspace& workspace, const std::string& bundleId) {
  return workspace.urlForApplicationWithBundleIdentifier(bundleId).has_value();
}

bool isAppRunning(Workspace& workspace, const std::string& bundleId) {
  for (const auto& running : workspace.runningApplicationBundleIdentifiers())
    if (isEqual(running, bundleId)) return true;
  return false;
}

bool launchApp(Workspace& workspace, const std::string& bundleId) {
  return workspace.launchApplicationWithBundleIdentifier(bundleId);
}

std::string storeProductPageURL(const std::string& itemId) {
  return "macappstore://" + build::storeHost + formatText("/app/id%@?mt=12", {itemId});
}

std::optional<std::string> addPercentEscapes(const std::string& address) {
  // The characters an address may hold as they are; everything else of ASCII
  // (blank, '%', '#', '"', '<', '>', '[', '\\', ']', '^', '`', '{', '|', '}' and
  // the control characters) is escaped.
  static constexpr std::string_view kKept = "!$&'()*+,-./:;=?@_~";
  std::string out;
  for (unsigned char c : address) {
    // Escaping for ASCII: a character ASCII cannot carry leaves no address at all.
    if (c >= 0x80) return std::nullopt;
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out.append(escaped);
    }
  }
  return out;
}

bool openURLString(Workspace& workspace, const std::string& address) {
  const std::optional<std::string> escaped = addPercentEscapes(address);
  if (!escaped) return false;
  return workspace.openURL(*escaped);
}

Alert makeAboutAlert(const std::string& title, const std::string& body, double systemFontSize) {
  TextView view;
  view.x = 0;
  view.y = 0;
  view.width = 800;
  view.height = 15;
  // The text goes in while the view is still editable; only then is it frozen.
  view.fontSize = systemFontSize * 1.5;
  view.text = body;
  view.editable = false;
  view.drawsBackground = false;
  Alert alert;
  alert.messageText = title;
  alert.informativeText = "";
  alert.accessoryView = view;
  return alert;
}

}  // namespace hushgate
