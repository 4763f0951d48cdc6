#include <cstdio>

#include "app/app_delegate.h"
#include "platform/linux/journal_log.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/single_instance.h"

int main(int argc, char** argv) {
  // Diagnostics to the journal, never the console: first, before any library speaks.
  hushgate::installJournalLogging();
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
