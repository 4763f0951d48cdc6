// The GIO workspace against GIO itself, on a private XDG desktop: desktop files in
// temporary data dirs, a mimeapps.list choosing a recording handler, the private
// session bus of the test session.
#include "platform/linux/gio_workspace.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "tests/integration/support/private_xdg_desktop.h"

namespace fs = std::filesystem;

namespace hushgate {
namespace {

// SetUp names the desktop files from these ids, and the id is the file name without ".desktop".
// The lookup cases spell the resulting path out, so a changed id has to be changed there too.
constexpr char kCompanionId[] = "io.hushgate.TestCompanion";
constexpr char kBusCompanionId[] = "io.hushgate.BusCompanion";
constexpr char kCompanionProgram[] = "hushgate-test-companion";
constexpr auto kPatience = std::chrono::seconds(10);

test::PrivateXdgDesktop gDesktop;
const fs::path& gRoot = gDesktop.root();

void writeFile(const fs::path& path, const std::string& text,
               fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  test::PrivateXdgDesktop::writeFile(path, text, mode);
}

std::string desktopEntry(const std::string& exec, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=Hushgate test entry\nExec=" + exec + "\n" + extra;
}

// Everything GIO reads is set before its first use: it caches the XDG directories
// and their desktop files for the life of the process.
class PrivateDesktop : public ::testing::Environment {
 public:
  // The directories must exist before anything else here runs. A failed setUp returns at the
  // assertion, so nothing is then copied or written under a root that is not there.
  void SetUp() override {
    ASSERT_TRUE(gDesktop.setUp("gio-workspace"));
    // A program of its own, so that no other process on the machine runs it.
    fs::copy_file("/bin/sleep", gDesktop.bin() / kCompanionProgram);

    const fs::path system = gDesktop.systemApplications();
    const fs::path user = gDesktop.userApplications();
    // Exec gives a bare program name, so it is found only through the PATH set at the end of
    // SetUp. The program is a copy of sleep, and 600 keeps it alive for ten minutes unless the
    // test ends it first.
    writeFile(system / (std::string(kCompanionId) + ".desktop"), desktopEntry(std::string(kCompanionProgram) + " 600"));
    // A subdirectory becomes part of the id, with a dash for the slash: hushgate/Nested.desktop
    // has the id hushgate-Nested.
    writeFile(user / "hushgate" / "Nested.desktop", desktopEntry("true"));
    // Hidden=true means the entry counts as deleted, so it must be neither found nor launched
    // although the file exists.
    writeFile(user / "io.hushgate.Hidden.desktop", desktopEntry("true", "Hidden=true\n"));
    // Here the file is in order but its program is not on the PATH, which must also count as not
    // installed.
    writeFile(user / "io.hushgate.Missing.desktop", desktopEntry("hushgate-no-such-program"));
    // This entry's program is never started: the tests make the app count as running by owning its
    // id on the session bus.
    writeFile(user / (std::string(kBusCompanionId) + ".desktop"), desktopEntry("true"));

    // Found through a linked directory, as /bin is on a merged /usr: the kernel
    // names the program by its real path.
    fs::create_directory_symlink(gDesktop.bin(), gRoot / "linked-bin");
    // The linked directory is put in front of the old PATH rather than replacing it, because the
    // other entries still need "true" to be found.
    setenv("PATH", ((gRoot / "linked-bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
  }

  void TearDown() override { gDesktop.tearDown(); }
};

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

// Running applications may come without an id; such an empty optional equals no string, so it is
// passed over.
bool contains(const std::vector<std::optional<std::string>>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), std::optional<std::string>(id)) != ids.end();
}

// Tries the condition at once, then again after pauses of 20 ms. The deadline is looked at only
// after a failed try, so the condition runs at least once and a late success still counts.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The arguments of the one handler run that recorded since the last call.
std::vector<std::string> recordedArguments() {
  fs::path record;
  // The handler is a process of its own, so its record may appear only after openURL has returned.
  // Files with another extension do not end the wait.
  const bool recorded = eventually([&] {
    for (const auto& entry : fs::directory_iterator(gRoot / "records")) {
      if (entry.path().extension() == ".txt") record = entry.path();
    }
    return !record.empty();
  });
  // A marker instead of an empty list makes the failed comparison say what went wrong.
  if (!recorded) return {"<the handler never ran>"};
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Each open case asserts that the records directory is empty when it starts, so a record is
  // removed once read.
  fs::remove(record);
  return lines;
}

// Compares the exe link of each process with the program, which must therefore be given by its
// real path, under bin and not linked-bin. Entries that are no process or may not be read give an
// empty path through the error code and never match. Returns 0 when nothing matches, as no process
// is listed under that number.
pid_t processRunning(const fs::path& program) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program) return std::stoi(entry.path().filename());
  }
  return 0;
}

struct LookupCase {
  const char* bundleId;
  const char* desktopFile;  // below the temporary root, or null when none is found
};

// Found by gtest through argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of its pointers.
void PrintTo(const LookupCase& lookup, std::ostream* out) { *out << '"' << lookup.bundleId << '"'; }

class GioWorkspaceLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(GioWorkspaceLookup, FindsExactlyTheDesktopFileWithThatId) {
  GioWorkspace workspace;
  const auto url = workspace.urlForApplicationWithBundleIdentifier(GetParam().bundleId);
  if (GetParam().desktopFile == nullptr) {
    EXPECT_EQ(url, std::nullopt);
  } else {
    // The path is joined on unescaped, so this holds only while the temporary root has no
    // characters that a file URL must percent-encode.
    EXPECT_EQ(url, "file://" + (gRoot / GetParam().desktopFile).string());
  }
}

// The parameters are built before the environment's SetUp runs, so they hold paths relative to the
// root, which the test joins later. An id is accepted with or without its suffix, but its case
// matters: testcompanion does not find TestCompanion.
INSTANTIATE_TEST_SUITE_P(
    Ids, GioWorkspaceLookup,
    ::testing::Values(LookupCase{kCompanionId, "system-data/applications/io.hushgate.TestCompanion.desktop"},
                      LookupCase{"io.hushgate.TestCompanion.desktop",
                                 "system-data/applications/io.hushgate.TestCompanion.desktop"},
                      LookupCase{"hushgate-Nested", "user-data/applications/hushgate/Nested.desktop"},
                      LookupCase{"io.hushgate.testcompanion", nullptr}, LookupCase{"io.hushgate.Hidden", nullptr},
                      LookupCase{"io.hushgate.Missing", nullptr}, LookupCase{"io.hushgate.NotInstalled", nullptr},
                      LookupCase{"", nullptr}));

TEST(GioWorkspaceCompanion, IsSeenRunningOnceLaunchedAndNoLongerAfterItEnds) {
  GioWorkspace workspace;
  const fs::path program = gRoot / "bin" / kCompanionProgram;
  ASSERT_FALSE(contains(workspace.runningApplicationBundleIdentifiers(), kCompanionId));

  ASSERT_TRUE(workspace.launchApplicationWithBundleIdentifier(kCompanionId));
  EXPECT_TRUE(eventually([&] { return contains(workspace.runningApplicationBundleIdentifiers(), kCompanionId); }));

  const pid_t companion = processRunning(program);
  ASSERT_GT(companion, 0);
  ASSERT_EQ(kill(companion, SIGTERM), 0);
  // When the companion is a child of this process, waitpid blocks until it has ended and reaps it.
  // Otherwise waitpid fails at once, and /proc is polled until the program is gone. Either way the
  // last check runs after the end, so it needs no waiting.
  if (waitpid(companion, nullptr, 0) != companion) {
    EXPECT_TRUE(eventually([&] { return processRunning(program) == 0; }));
  }
  EXPECT_FALSE(contains(workspace.runningApplicationBundleIdentifiers(), kCompanionId));
}

TEST(GioWorkspaceCompanion, LaunchFailsForAnIdWithoutAProgramToStart) {
  GioWorkspace workspace;
  for (const char* id : {"io.hushgate.NotInstalled", "io.hushgate.Hidden", "io.hushgate.Missing", ""}) {
    EXPECT_FALSE(workspace.launchApplicationWithBundleIdentifier(id)) << id;
  }
}

// Owns a bus name through a connection of its own. Closing the shared session connection would
// also cut off other users of it in this process; closing this one gives up just the one name.
struct BusName {
  explicit BusName(const char* name) {
    GError* error = nullptr;
    // The message bus flag makes GIO send the Hello call, which the bus demands before it accepts
    // any other request.
    connection = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // ASSERT macros cannot be used in a constructor, so a failure is recorded and the test goes
    // on; release copes with the null connection.
    if (connection == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Without queueing, a name that someone else holds gives a different result at once, so 1 is
    // the one reply that proves ownership.
    EXPECT_EQ(result, 1u) << "not the primary owner of " << name;
  }
  ~BusName() { release(); }
  // The bus drops a client's names when it disconnects. Clearing the pointer lets the destructor
  // run after an explicit release without closing twice.
  void release() {
    if (connection == nullptr) return;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
  }
  GDBusConnection* connection = nullptr;
};

TEST(GioWorkspaceRunning, AnInstalledAppIsRunningWhileItsIdIsOwnedOnTheSessionBus) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside scripts/test-session.sh";
  GioWorkspace workspace;
  ASSERT_FALSE(contains(workspace.runningApplicationBundleIdentifiers(), kBusCompanionId));

  BusName owned(kBusCompanionId);
  // A name on the bus is not enough: this one has no desktop file, so it must stay out of the
  // list.
  BusName notAnApp("io.hushgate.NotInstalled");
  const auto running = workspace.runningApplicationBundleIdentifiers();
  EXPECT_TRUE(contains(running, kBusCompanionId));
  EXPECT_FALSE(contains(running, "io.hushgate.NotInstalled"));

  owned.release();
  EXPECT_TRUE(eventually([&] { return !contains(workspace.runningApplicationBundleIdentifiers(), kBusCompanionId); }));
}

TEST(GioWorkspaceRunning, FollowsApplicationsInstalledAndRemovedWhileItRuns) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside scripts/test-session.sh";
  constexpr char kLateId[] = "io.hushgate.LateCompanion";
  const fs::path entry = gRoot / "user-data" / "applications" / (std::string(kLateId) + ".desktop");
  GioWorkspace workspace;
  // The name stays owned for the whole test, so only the desktop file's coming and going can
  // change the answers below.
  BusName owned(kLateId);
  ASSERT_FALSE(contains(workspace.runningApplicationBundleIdentifiers(), kLateId));

  writeFile(entry, desktopEntry("true"));
  // GIO hears of changed application directories through file monitors, so the list may lag behind
  // the file and is polled.
  EXPECT_TRUE(eventually([&] { return contains(workspace.runningApplicationBundleIdentifiers(), kLateId); }));

  fs::remove(entry);
  EXPECT_TRUE(eventually([&] { return !contains(workspace.runningApplicationBundleIdentifiers(), kLateId); }));
}

struct OpenCase {
  const char* address;
  const char* handed;  // what the scheme's handler receives; null: no handler, a failure
};

void PrintTo(const OpenCase& open, std::ostream* out) { *out << open.address; }

class GioWorkspaceOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(GioWorkspaceOpen, HandsTheAddressToTheHandlerOfItsScheme) {
  ASSERT_TRUE(fs::is_empty(gRoot / "records"));
  GioWorkspace workspace;
  if (GetParam().handed == nullptr) {
    // Returns before recordedArguments, which would otherwise wait the full ten seconds for a
    // handler that must not run.
    EXPECT_FALSE(workspace.openURL(GetParam().address));
    return;
  }
  ASSERT_TRUE(workspace.openURL(GetParam().address));
  // Comparing with a one-element list also proves that the address arrived as a single argument,
  // neither split nor joined by others.
  EXPECT_EQ(recordedArguments(), std::vector<std::string>{GetParam().handed});
}

// A macappstore address reaches the handler as https with the rest unchanged, whatever the case of
// its scheme. The other addresses must arrive byte for byte: %26 and %24 stay encoded.
INSTANTIATE_TEST_SUITE_P(
    Addresses, GioWorkspaceOpen,
    ::testing::Values(OpenCase{"macappstore://apps.example/app/id123?mt=12", "https://apps.example/app/id123?mt=12"},
                      OpenCase{"MacAppStore://apps.example/app/id9?mt=12", "https://apps.example/app/id9?mt=12"},
                      OpenCase{"https://example.org/a%20b?x=%26&y=%24(id)",
                               "https://example.org/a%20b?x=%26&y=%24(id)"},
                      OpenCase{"mailto:support@example.com?subject=Halv%20X%20V1.2",
                               "mailto:support@example.com?subject=Halv%20X%20V1.2"},
                      OpenCase{"hushgate-no-handler:anything", nullptr}, OpenCase{"not an address", nullptr}));

}  // namespace
}  // namespace hushgate
