#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "platform/linux/display_probe.h"
#include "platform/linux/journal_log.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/message_catalogs.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/tray_host_watch.h"
#include "text/text_format.h"

namespace {

// The console hears from the program only when it cannot do its work: one line
// for each thing it lacks, before it ends or while it waits. Diagnostics go to
// the journal.
using hushgate::uiText;
// TRANSLATORS: console line and notification of a second start.
constexpr hushgate::UiText kAlreadyRunning = uiText("Hushgate is already running");
constexpr hushgate::UiText kNoDisplay =
    // TRANSLATORS: console line; what each display variable holds follows in parentheses.
    uiText("Hushgate cannot start: it needs a desktop session on X11 or Wayland, and no display can be reached");
constexpr hushgate::UiText kNoSessionBus =
    // TRANSLATORS: console line.
    uiText("Hushgate cannot start: it needs the desktop session's D-Bus session bus, and none can be reached");
constexpr hushgate::UiText kWaitingForTray =
    // TRANSLATORS: console line; the names of desktops and packages stay as they are.
    uiText(
        "Hushgate waits for a system tray (a StatusNotifierItem host) to show its icon: KDE Plasma, XFCE, LXQt, "
        "Cinnamon, MATE and most panels have one; on GNOME, install and enable the AppIndicator extension "
        "(gnome-shell-extension-appindicator)");
// TRANSLATORS: title of the notification shown when no panel can show the icon.
constexpr hushgate::UiText kNoTrayTitle = uiText("Hushgate cannot show its icon: no system tray");
constexpr hushgate::UiText kNoTrayBody =
    // TRANSLATORS: its text; the names of the extension, the package and the commands stay as they are.
    uiText(
        "On GNOME, install and enable the AppIndicator extension (gnome-shell-extension-appindicator); on other "
        "desktops, add a system tray to the panel. Meanwhile hushgatectl locks and unlocks the microphones from a "
        "terminal: hushgatectl status, hushgatectl unlock --all.");
constexpr hushgate::UiText kWaitingForAudio =
    // TRANSLATORS: console line; the microphones are locked once a server answers.
    uiText(
        "Hushgate waits for PulseAudio or PipeWire (with pipewire-pulse): no sound server answers yet; the "
        "microphones are locked as soon as one does");
// TRANSLATORS: %@ is the name of an environment variable (DISPLAY, WAYLAND_DISPLAY).
constexpr hushgate::UiText kVariableNotSet = uiText("%@ is not set");
// TRANSLATORS: %@=%@ is an environment variable and its value, as in DISPLAY=:0.
constexpr hushgate::UiText kVariableNoAnswer = uiText("%@=%@ cannot be reached");
constexpr hushgate::UiText kVariableNoQtWayland =
    // TRANSLATORS: %@=%@ is an environment variable and its value, as in WAYLAND_DISPLAY=wayland-0.
    uiText("%@=%@ answers, but Qt's Wayland support (qt6-wayland) is not installed");
// TRANSLATORS: %@=%@ is an environment variable and its value, as in DISPLAY=:0.
constexpr hushgate::UiText kVariableAnswers = uiText("%@=%@ answers");
constexpr hushgate::UiText kBusNoAnswer = uiText("nothing answers at DBUS_SESSION_BUS_ADDRESS");
constexpr hushgate::UiText kBusNotSet = uiText("DBUS_SESSION_BUS_ADDRESS is not set");
// A panel or a sound server that starts with the session gets this long before
// the program says it waits for it.
constexpr std::chrono::seconds kWaitNoticeDelay{5};

std::string tr(hushgate::UiText text) { return hushgate::translated(text.english); }

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

std::string displayProblem(const hushgate::DisplayProbe& probe) {
  std::string details;
  for (const hushgate::DisplayProbe::Server& server : probe.servers()) {
    if (!details.empty()) details += "; ";
    switch (server.state) {
      case hushgate::DisplayProbe::State::NotSet:
        details += hushgate::formatText(tr(kVariableNotSet), {server.variable});
        break;
      case hushgate::DisplayProbe::State::NoAnswer:
        details += hushgate::formatText(tr(kVariableNoAnswer), {server.variable, server.value});
        break;
      case hushgate::DisplayProbe::State::NoQtSupport:
        details += hushgate::formatText(tr(kVariableNoQtWayland), {server.variable, server.value});
        break;
      case hushgate::DisplayProbe::State::Reachable:
        details += hushgate::formatText(tr(kVariableAnswers), {server.variable, server.value});
        break;
    }
  }
  return tr(kNoDisplay) + " (" + details + ")";
}

std::string sessionBusProblem() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return tr(kNoSessionBus) + " (" + tr(address != nullptr && *address != '\0' ? kBusNoAnswer : kBusNotSet) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  // Diagnostics to the journal, never the console: first, before any library speaks.
  hushgate::installJournalLogging();
  // The user's language, for the first line the program may say.
  hushgate::bindMessageCatalogs();
  // Without a display the toolkit would abort without a word.
  if (const hushgate::DisplayProbe display(argc, argv); !display.reachable()) {
    say(displayProblem(display));
    return 1;
  }
  // The toolkit alone, then the name: a second start must touch nothing else
  // (no settings, no sound server, no tray).
  std::unique_ptr<QApplication> qapp = hushgate::LinuxPlatform::makeQApplication(argc, argv);
  hushgate::SingleInstance instance;
  switch (instance.acquire(tr(kAlreadyRunning))) {
    case hushgate::SingleInstance::Result::Acquired:
      break;
    case hushgate::SingleInstance::Result::AlreadyRunning:
      say(tr(kAlreadyRunning));
      return 1;
    case hushgate::SingleInstance::Result::NoSessionBus:
      say(sessionBusProblem());
      return 1;
  }

  hushgate::LinuxPlatform desktop(std::move(qapp));
  hushgate::AppDelegate delegate(desktop.platform());
  desktop.setActionResponder(&delegate);
  // What it waits for, it says once; it goes on waiting either way.
  hushgate::TrayHostWatch tray(QDBusConnection::sessionBus());
  // Started from a menu, nobody sees the terminal: the desktop shows a notice too.
  tray.whenStillAbsent(kWaitNoticeDelay, [&desktop] {
    say(tr(kWaitingForTray));
    desktop.platform().notificationCenter.deliverNotification({tr(kNoTrayTitle), tr(kNoTrayBody), std::nullopt});
  });
  QTimer::singleShot(kWaitNoticeDelay, [&desktop] {
    if (!desktop.audio().serverAnswering()) say(tr(kWaitingForAudio));
  });
  const int status = desktop.platform().application.run(argc, argv, delegate);
  desktop.shutDownAudio();
  return status;
}
