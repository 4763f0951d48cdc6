#include "platform/linux/linux_platform.h"

#include <filesystem>

#include "platform/linux/icon_theme.h"

namespace hushgate {

namespace {

std::string bundleName(const Bundle& bundle) { return bundle.infoValue("CFBundleName").value_or("Hushgate"); }

std::string appIconFor(const ResourceBundle& bundle) { return notificationIcon(bundle.resourceDirectory()); }

std::filesystem::path programPath() { return QCoreApplication::applicationFilePath().toStdString(); }

}  // namespace

std::unique_ptr<QApplication> LinuxPlatform::makeQApplication(int& argc, char** argv) {
  QApplication::setApplicationName(QStringLiteral("Hushgate"));
  QApplication::setApplicationVersion(QStringLiteral(HUSHGATE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("hushgate"));
  auto app = std::make_unique<QApplication>(argc, argv);
  // The program has no windows: closing the About box must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  return app;
}

LinuxPlatform::LinuxPlatform(int& argc, char** argv) : LinuxPlatform(makeQApplication(argc, argv)) {}

LinuxPlatform::LinuxPlatform(std::unique_ptr<QApplication> app)
    : qapp_(std::move(app)),
      application_([this] { willTerminate(); }),
      defaults_(JsonUserDefaults::defaultDirectory()),
      notifications_(bundleName(bundle_), appIconFor(bundle_)),
      sharing_(workspace_),
      loginItems_(programPath(), bundleName(bundle_)),
      holdGuardian_(JsonUserDefaults::defaultDirectory() + "/microphones-open-at-stop"),
      platform_{audio_,     runLoop_,    application_, statusBar_,  bundle_,      notifications_, defaults_,
                hotKeys_,   screenLock_, workspace_,   sharing_,    pasteboard_,  alerts_,        dateFormatters_,
                hostClock_, loginItems_, control_,     translator_, holdGuardian_} {}

LinuxPlatform::~LinuxPlatform() { defaults_.flush(); }

void LinuxPlatform::setActionResponder(ActionResponder* responder) { statusBar_.setActionResponder(responder); }

void LinuxPlatform::willTerminate() {
  runLoop_.shutDown();
  statusBar_.stopDelivery();
  defaults_.flush();
}

}  // namespace hushgate
