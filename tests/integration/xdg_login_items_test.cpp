// The login item against the autostart readers a desktop uses: GLib's desktop
// entries (what GNOME's session starts programs with) and dex, a generic
// autostarter. Each test owns a temporary configuration tree.
#include "platform/linux/xdg_login_items.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace hushgate {
namespace {

namespace fs = std::filesystem;

const std::string kIdentifier = "org.hushgate.LoginItem";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& content, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, perms);
}

struct ProcessResult {
  int status = -1;
  std::string out;
};

// Runs a program directly (no shell) with the test's environment and waits for it.
ProcessResult run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProcessResult result;
  gchar* out = nullptr;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &result.status,
                    &error)) {
    ADD_FAILURE() << "cannot run " << args[0] << ": " << error->message;
    g_error_free(error);
    return result;
  }
  result.out = out ? out : "";
  g_free(out);
  return result;
}

class XdgLoginItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hushgate-autostart.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The same variables a session hands to its autostarter.
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", ((root_ / "xdg1").string() + ":" + (root_ / "xdg2").string()).c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    marker_ = root_ / "started";
    setenv("HUSHGATE_MARKER", marker_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path userEntry() const { return root_ / "config" / "autostart" / (kIdentifier + ".desktop"); }
  fs::path systemEntry() const { return root_ / "xdg2" / "autostart" / (kIdentifier + ".desktop"); }

  // A stand-in for the program that records the path it was started as.
  fs::path makeProgram(const std::string& directory, const std::string& name) {
    fs::path program = root_ / directory / name;
    writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$HUSHGATE_MARKER\"\n", fs::perms(0755));
    return program;
  }

  // What `dex -a -d` would start: one command per line.
  std::vector<std::string> autostartCommands() {
    ProcessResult dex = run({"dex", "--autostart", "--dry-run"});
    EXPECT_EQ(dex.status, 0);
    std::vector<std::string> commands;
    std::istringstream lines(dex.out);
    const std::string prefix = "Executing command: ";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(prefix, 0) == 0) commands.push_back(line.substr(prefix.size()));
    }
    return commands;
  }

  bool hidden(const fs::path& entry) {
    GKeyFile* file = g_key_file_new();
    bool loaded = g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr);
    EXPECT_TRUE(loaded) << readFile(entry);
    bool value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr);
    g_key_file_free(file);
    return value;
  }

  fs::path root_;
  fs::path marker_;
};

struct ProgramPath {
  const char* directory;
  const char* name;
  bool dexReadsIt;  // dex keeps backslashes inside quotes and does not unescape %%
};

void PrintTo(const ProgramPath& c, std::ostream* os) { *os << c.name; }

class XdgLoginItemsExecTest : public XdgLoginItemsTest, public ::testing::WithParamInterface<ProgramPath> {};

// Whatever the path holds, the entry starts exactly that program.
TEST_P(XdgLoginItemsExecTest, EntryStartsTheProgram) {
  const fs::path program = makeProgram(GetParam().directory, GetParam().name);
  XdgLoginItems items(program, "Hushgate");
  ASSERT_TRUE(items.setLoginItemEnabled(kIdentifier, true));
  ASSERT_TRUE(fs::exists(userEntry()));
  // The freedesktop validator is stricter than any reader: warnings fail too.
  ProcessResult validation = run({"desktop-file-validate", "--warn-kde", userEntry().string()});
  EXPECT_EQ(validation.status, 0) << validation.out << "\n" << readFile(userEntry());
  EXPECT_EQ(validation.out, "") << readFile(userEntry());

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(userEntry().c_str());
  ASSERT_NE(info, nullptr) << readFile(userEntry());
  GPid pid = 0;
  GError* error = nullptr;
  const bool launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid started, gpointer out) { *static_cast<GPid*>(out) = started; }, &pid, &error);
  g_object_unref(info);
  ASSERT_TRUE(launched) << (error ? error->message : "") << "\n" << readFile(userEntry());
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(readFile(marker_), program.string()) << readFile(userEntry());

  if (GetParam().dexReadsIt) {
    fs::remove(marker_);
    ProcessResult dex = run({"dex", "--wait", userEntry().string()});
    EXPECT_EQ(dex.status, 0);
    EXPECT_EQ(readFile(marker_), program.string()) << readFile(userEntry());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, XdgLoginItemsExecTest,
                         ::testing::Values(ProgramPath{"bin", "hushgate", true},
                                           ProgramPath{"Program Files", "hush gate", true},
                                           ProgramPath{"odd;dir&(x)", "it's~#*?<>|", true},
                                           ProgramPath{"quoted", "a\"b`c$HOME\\d", false},
                                           ProgramPath{"tab\there", "new\nline", false}));

// A literal percent must be doubled, or a reader takes it for a field code. No
// reader at hand starts such a path (GLib looks up the name before undoubling,
// dex never undoubles), so only the written value can be checked.
TEST(XdgLoginItemsExecValue, DoublesPercentSigns) {
  EXPECT_EQ(XdgLoginItems::execValue("/opt/100%u/hushgate"), "/opt/100%%u/hushgate");
  EXPECT_EQ(XdgLoginItems::execValue("/opt/a b/100%"), "\"/opt/a b/100%%\"");
}

struct Toggle {
  const char* label;
  bool systemEntry;  // the distribution also ships an autostart entry of that name
  bool enabled;
  bool userEntryExists;
  bool userEntryHidden;
  bool oursStarts;
  bool systemsStarts;
};

void PrintTo(const Toggle& c, std::ostream* os) { *os << c.label; }

class XdgLoginItemsToggleTest : public XdgLoginItemsTest, public ::testing::WithParamInterface<Toggle> {};

TEST_P(XdgLoginItemsToggleTest, AutostartFollowsTheSetting) {
  const Toggle& c = GetParam();
  const fs::path program = makeProgram("bin", "hushgate");
  const std::string systemProgram = "/opt/vendor/bin/hushgate-vendor";
  if (c.systemEntry) {
    writeFile(systemEntry(), "[Desktop Entry]\nType=Application\nName=Vendor\nExec=" + systemProgram + "\n");
  }
  XdgLoginItems items(program, "Hushgate");
  // From the opposite state, as a user switching it from the menu does.
  ASSERT_TRUE(items.setLoginItemEnabled(kIdentifier, !c.enabled));
  ASSERT_TRUE(items.setLoginItemEnabled(kIdentifier, c.enabled));

  EXPECT_EQ(fs::exists(userEntry()), c.userEntryExists);
  if (c.userEntryExists) {
    EXPECT_EQ(hidden(userEntry()), c.userEntryHidden);
  }
  const std::vector<std::string> commands = autostartCommands();
  auto starts = [&](const std::string& p) { return std::find(commands.begin(), commands.end(), p) != commands.end(); };
  EXPECT_EQ(starts(program.string()), c.oursStarts);
  EXPECT_EQ(starts(systemProgram), c.systemsStarts);
  EXPECT_TRUE(fs::exists(systemEntry()) == c.systemEntry) << "the system's entry is never touched";

  // Setting the same state again is harmless and keeps it.
  ASSERT_TRUE(items.setLoginItemEnabled(kIdentifier, c.enabled));
  EXPECT_EQ(fs::exists(userEntry()), c.userEntryExists);
  EXPECT_EQ(autostartCommands(), commands);
}

INSTANTIATE_TEST_SUITE_P(States, XdgLoginItemsToggleTest,
                         ::testing::Values(Toggle{"On", false, true, true, false, true, false},
                                           Toggle{"Off", false, false, false, false, false, false},
                                           Toggle{"OnOverSystemEntry", true, true, true, false, true, false},
                                           Toggle{"OffOverSystemEntry", true, false, true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(XdgLoginItemsTest, IdentifiersNeverLeaveTheAutostartDirectory) {
  XdgLoginItems items(makeProgram("bin", "hushgate"), "Hushgate");
  for (const std::string identifier : {"", "../escaped", "a/b", ".hidden", "/etc/x", "name\n"}) {
    EXPECT_FALSE(items.setLoginItemEnabled(identifier, true)) << identifier;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  EXPECT_EQ(files, std::vector<fs::path>{root_ / "bin" / "hushgate"});
}

TEST_F(XdgLoginItemsTest, ReportsFailures) {
  XdgLoginItems relative("bin/hushgate", "Hushgate");
  EXPECT_FALSE(relative.setLoginItemEnabled(kIdentifier, true)) << "an entry must name the program absolutely";
  EXPECT_FALSE(fs::exists(userEntry()));

  // An autostart "directory" that is a file cannot take the entry.
  writeFile(root_ / "config" / "autostart", "not a directory");
  XdgLoginItems items(makeProgram("bin", "hushgate"), "Hushgate");
  EXPECT_FALSE(items.setLoginItemEnabled(kIdentifier, true));
}

TEST_F(XdgLoginItemsTest, DirectoriesComeFromTheEnvironment) {
  XdgLoginItems::AutostartDirs dirs = XdgLoginItems::AutostartDirs::fromEnvironment();
  EXPECT_EQ(dirs.user, root_ / "config" / "autostart");
  EXPECT_EQ(dirs.system, (std::vector<fs::path>{root_ / "xdg1" / "autostart", root_ / "xdg2" / "autostart"}));

  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CONFIG_DIRS");
  dirs = XdgLoginItems::AutostartDirs::fromEnvironment();
  EXPECT_EQ(dirs.user, root_ / ".config" / "autostart");
  EXPECT_EQ(dirs.system, std::vector<fs::path>{"/etc/xdg/autostart"});
}

}  // namespace
}  // namespace hushgate
