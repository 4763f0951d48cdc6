#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_delegate.h"
#include "platform/linux/display_probe.h"
#include "platform/linux/journal_log.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/tray_host_watch.h"

namespace {

// The console hears from the program only when it cannot do its work: one line
// for each thing it lacks, before it ends or while it waits. Diagnostics go to
// the journal.
constexpr const char* kAlreadyRunning = "Hushgate is already running";
constexpr const char* kNoDisplay =
    "Hushgate cannot start: it needs a desktop session on X11 or Wayland, and no display can be reached";
constexpr const char* kNoSessionBus =
    "Hushgate cannot start: it needs the desktop session's D-Bus session bus, and none can be reached";
constexpr const char* kWaitingForTray =
    "Hushgate waits for a system tray (a StatusNotifierItem host) to show its icon: KDE Plasma, XFCE, LXQt, "
    "Cinnamon, MATE and most panels have one; on GNOME, install and enable the AppIndicator extension "
    "(gnome-shell-extension-appindicator)";
constexpr const char* kWaitingForAudio =
    "Hushgate waits for PulseAudio or PipeWire (with pipewire-pulse): no sound server answers yet; the "
    "microphones are locked as soon as one does";
// A panel or a sound server that starts with the session gets this long before
// the program says it waits for it.
constexpr std::chrono::seconds kWaitNoticeDelay{5};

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
        details += server.variable + " is not set";
        break;
      case hushgate::DisplayProbe::State::NoAnswer:
        details += server.variable + "=" + server.value + " cannot be reached";
        break;
      case hushgate::DisplayProbe::State::NoQtSupport:
        details += server.variable + "=" + server.value + " answers, but Qt's Wayland support (qt6-wayland) is " +
                   "not installed";
        break;
      case hushgate::DisplayProbe::State::Reachable:
        details += server.variable + "=" + server.value + " answers";
        break;
    }
  }
  return std::string(kNoDisplay) + " (" + details + ")";
}

std::string sessionBusProblem() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return std::string(kNoSessionBus) + (address != nullptr && *address != '\0'
                                           ? " (nothing answers at DBUS_SESSION_BUS_ADDRESS)"
                                           : " (DBUS_SESSION_BUS_ADDRESS is not set)");
}

}  // namespace

int main(int argc, char** argv) {
  // Diagnostics to the journal, never the console: first, before any library speaks.
  hushgate::installJournalLogging();
  // Without a display the toolkit would abort without a word.
  if (const hushgate::DisplayProbe display(argc, argv); !display.reachable()) {
    say(displayProblem(display));
    return 1;
  }
  // The toolkit alone, then the name: a second start must touch nothing else
  // (no settings, no sound server, no tray).
  std::unique_ptr<QApplication> qapp = hushgate::LinuxPlatform::makeQApplication(argc, argv);
  hushgate::SingleInstance instance;
  switch (instance.acquire()) {
    case hushgate::SingleInstance::Result::Acquired:
      break;
    case hushgate::SingleInstance::Result::AlreadyRunning:
      say(kAlreadyRunning);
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
  tray.whenStillAbsent(kWaitNoticeDelay, [] { say(kWaitingForTray); });
  QTimer::singleShot(kWaitNoticeDelay, [&desktop] {
    if (!desktop.audio().serverAnswering()) say(kWaitingForAudio);
  });
  const int status = desktop.platform().application.run(argc, argv, delegate);
  desktop.shutDownAudio();
  return status;
}
