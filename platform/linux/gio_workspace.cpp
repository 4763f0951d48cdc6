#include "platform/linux/gio_workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "platform/linux/log_categories.h"

namespace hushgate {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct DirClose {
  void operator()(DIR* dir) const { closedir(dir); }
};

constexpr std::string_view kDesktopSuffix = ".desktop";
// The menu waits for this answer as it opens.
constexpr int kListNamesTimeoutMs = 1000;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string desktopFileId(const std::string& bundleId) {
  return endsWith(bundleId, kDesktopSuffix) ? bundleId : bundleId + std::string(kDesktopSuffix);
}

std::string bundleIdOf(std::string_view desktopId) {
  if (endsWith(desktopId, kDesktopSuffix)) desktopId.remove_suffix(kDesktopSuffix.size());
  return std::string(desktopId);
}

GObjectPtr<GDesktopAppInfo> findApplication(const std::string& bundleId) {
  if (bundleId.empty()) return nullptr;
  return GObjectPtr<GDesktopAppInfo>(g_desktop_app_info_new(desktopFileId(bundleId).c_str()));
}

// The program an entry starts, as the kernel will name it in /proc/<pid>/exe:
// looked up through PATH, symbolic links resolved.
std::string resolvedProgram(const char* executable) {
  if (executable == nullptr || *executable == '\0') return {};
  GCharPtr found(g_find_program_in_path(executable));
  if (!found) return {};
  char resolved[PATH_MAX];
  if (realpath(found.get(), resolved) == nullptr) return {};
  return resolved;
}

struct InstalledApplications {
  std::map<std::string, std::vector<std::string>> idsByProgram;
  std::set<std::string> ids;
};

InstalledApplications installedApplications() {
  InstalledApplications installed;
  GList* all = g_app_info_get_all();
  for (GList* node = all; node != nullptr; node = node->next) {
    auto* app = static_cast<GAppInfo*>(node->data);
    const char* desktopId = g_app_info_get_id(app);
    if (desktopId == nullptr) continue;
    std::string id = bundleIdOf(desktopId);
    std::string program = resolvedProgram(g_app_info_get_executable(app));
    if (!program.empty()) installed.idsByProgram[program].push_back(id);
    installed.ids.insert(std::move(id));
  }
  g_list_free_full(all, g_object_unref);
  return installed;
}

// Calls back with the executable of every process in process-table order.
template <class Visit>
void forEachProcessExecutable(Visit visit) {
  int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return;
  std::unique_ptr<DIR, DirClose> proc(fdopendir(procFd));
  if (!proc) {
    close(procFd);
    return;
  }
  while (const dirent* entry = readdir(proc.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string link = std::string(entry->d_name) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = readlinkat(procFd, link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) continue;
    std::string executable(target, static_cast<size_t>(length));
    // A program upgraded on disk while it runs is still that program.
    constexpr std::string_view kDeleted = " (deleted)";
    if (endsWith(executable, kDeleted)) executable.resize(executable.size() - kDeleted.size());
    visit(executable, [&] {
      struct stat owner {};
      return fstatat(procFd, entry->d_name, &owner, 0) == 0 ? std::optional<uid_t>(owner.st_uid) : std::nullopt;
    });
  }
}

// Only a bus that is already there: asked for a session bus that does not exist,
// GIO would start a stray one through dbus-launch.
bool sessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir == nullptr || *runtimeDir == '\0') return false;
  struct stat info {};
  return stat((std::string(runtimeDir) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// On the program's own session connection: GIO is asked for application info
// and launching only, and opens no bus connection for them.
std::vector<std::string> sessionBusNames() {
  std::vector<std::string> names;
  if (!sessionBusConfigured()) return names;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return names;
  const QDBusMessage reply = bus.call(
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")),
      QDBus::Block, kListNamesTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return names;
  for (const QString& name : reply.arguments().constFirst().toStringList()) names.push_back(name.toStdString());
  return names;
}

// The store's scheme is case-insensitive like every scheme.
std::string withHandledScheme(const std::string& url) {
  constexpr std::string_view kStoreScheme = "macappstore:";
  if (url.size() >= kStoreScheme.size() &&
      g_ascii_strncasecmp(url.c_str(), kStoreScheme.data(), kStoreScheme.size()) == 0) {
    return "https:" + url.substr(kStoreScheme.size());
  }
  return url;
}

}  // namespace

// Reading every desktop file costs tens of milliseconds, too much for each opening
// of a menu. GIO watches the XDG directories itself and tells its monitor when the
// installed applications may have changed; the monitor lives in a main context of
// its own, dispatched here before each use, so no event loop is needed for it.
struct GioWorkspace::Index {
  GMainContext* context = g_main_context_new();
  GAppInfoMonitor* monitor = nullptr;
  bool stale = true;
  InstalledApplications installed;

  Index() {
    g_main_context_push_thread_default(context);
    monitor = g_app_info_monitor_get();
    g_main_context_pop_thread_default(context);
    g_signal_connect(monitor, "changed",
                     G_CALLBACK(+[](GAppInfoMonitor*, gpointer index) { static_cast<Index*>(index)->stale = true; }),
                     this);
  }
  ~Index() {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_main_context_push_thread_default(context);
    g_object_unref(monitor);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  const InstalledApplications& current() {
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (stale) {
      installed = installedApplications();
      stale = false;
    }
    return installed;
  }
};

// GIO's monitor and its context are made on first use: a start that never opens
// the menu never pays for them.
GioWorkspace::GioWorkspace() = default;

GioWorkspace::~GioWorkspace() = default;

std::optional<std::string> GioWorkspace::urlForApplicationWithBundleIdentifier(const std::string& bundleId) {
  auto app = findApplication(bundleId);
  if (!app) return std::nullopt;
  const char* filename = g_desktop_app_info_get_filename(app.get());
  if (filename == nullptr) return std::nullopt;
  GCharPtr uri(g_filename_to_uri(filename, nullptr, nullptr));
  if (!uri) return std::nullopt;
  return std::string(uri.get());
}

std::vector<std::optional<std::string>> GioWorkspace::runningApplicationBundleIdentifiers() {
  if (!index_) index_ = std::make_unique<Index>();
  const InstalledApplications& installed = index_->current();
  std::vector<std::optional<std::string>> running;
  std::set<std::string> listed;
  auto list = [&](const std::string& id) {
    if (listed.insert(id).second) running.emplace_back(id);
  };
  // Other users' programs do not run for this desktop, even where root sees them.
  const uid_t user = geteuid();
  forEachProcessExecutable([&](const std::string& executable, auto owner) {
    const auto found = installed.idsByProgram.find(executable);
    if (found == installed.idsByProgram.end() || owner() != user) return;
    for (const std::string& id : found->second) list(id);
  });
  for (const std::string& name : sessionBusNames()) {
    if (installed.ids.count(name) != 0) list(name);
  }
  return running;
}

bool GioWorkspace::launchApplicationWithBundleIdentifier(const std::string& bundleId) {
  auto app = findApplication(bundleId);
  if (!app) return false;
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  GError* error = nullptr;
  const bool launched = g_app_info_launch(G_APP_INFO(app.get()), nullptr, context.get(), &error);
  if (!launched)
    qCWarning(lcDesktop, "%s could not be started: %s", bundleId.c_str(), error != nullptr ? error->message : "");
  g_clear_error(&error);
  return launched;
}

bool GioWorkspace::openURL(const std::string& url) {
  const std::string address = withHandledScheme(url);
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(address.c_str(), context.get(), &error);
  if (!opened)
    qCWarning(lcDesktop, "%s could not be opened: %s", address.c_str(), error != nullptr ? error->message : "");
  g_clear_error(&error);
  return opened;
}

}  // namespace hushgate
