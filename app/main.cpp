#include <glib.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "app/app_delegate.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/single_instance.h"

namespace {

// The program writes nothing to the console but the one line below: the
// libraries' own messages go to the journal where there is one, else nowhere.
void quietLibraries() {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  g_log_set_writer_func(
      [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
        g_log_writer_journald(level, fields, count, nullptr);
        return G_LOG_WRITER_HANDLED;
      },
      nullptr, nullptr);
  setenv("PULSE_LOG_JOURNAL", "1", 0);
}

}  // namespace

int main(int argc, char** argv) {
  quietLibraries();
  // Before anything else is set up: a second start must touch nothing.
  hushgate::SingleInstance instance;
  if (instance.acquire() == hushgate::SingleInstance::Result::AlreadyRunning) {
    std::fputs("Hushgate is already running\n", stderr);
    return 1;
  }

  hushgate::LinuxPlatform desktop(argc, argv);
  hushgate::AppDelegate delegate(desktop.platform());
  desktop.setActionResponder(&delegate);
  const int status = desktop.platform().application.run(argc, argv, delegate);
  desktop.shutDownAudio();
  return status;
}
