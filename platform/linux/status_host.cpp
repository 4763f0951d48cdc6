#include "platform/linux/status_host.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <filesystem>
#include <system_error>

namespace hushgate {

StatusHost statusHostOfProgram(std::string_view program) {
  if (program == "gnome-shell") return StatusHost::GnomeShell;
  if (program == "plasmashell" || program == "kded5" || program == "kded6") return StatusHost::Plasma;
  return StatusHost::Other;
}

std::string busPeerProgram(const QDBusConnection& bus, const QString& name) {
  QDBusConnectionInterface* daemon = bus.interface();
  if (daemon == nullptr) return {};
  const QDBusReply<uint> pid = daemon->servicePid(name);
  if (!pid.isValid() || pid.value() == 0) return {};
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid.value()) + "/exe", error);
  return error ? std::string() : program.filename().string();
}

StatusHost watcherHost(const QDBusConnection& bus) {
  return statusHostOfProgram(busPeerProgram(bus, QStringLiteral("org.kde.StatusNotifierWatcher")));
}

}  // namespace hushgate
