// The settings file on a real file system: what survives a restart, what a
// device name can reach, modes, damaged files, and a writer killed at random
// moments.

#include "platform/linux/json_user_defaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace hushgate {
namespace {

namespace fs = std::filesystem;

class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "json_user_defaults_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QCoreApplication* app_ = nullptr;
};
testing::Environment* const qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

// The file as this program's format: an object whose "settings" and "devices"
// are objects. Returns an empty document for anything else.
QJsonObject parseSettingsFile(const fs::path& path, std::string* problem = nullptr) {
  const std::string text = readFile(path);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject() ||
      !document.object().value("settings").isObject() || !document.object().value("devices").isObject()) {
    if (problem != nullptr) *problem = error.errorString().toStdString() + " in: " + text.substr(0, 200);
    return {};
  }
  return document.object();
}

std::vector<fs::path> entriesStartingWith(const fs::path& directory, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Runs body in a child process that ends with _exit, never returning into
// the test runner; the parent waits for it and returns its exit status.
template <typename Body>
int inChildProcess(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

class JsonUserDefaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hushgate-defaults-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    directory_ = root_ / "config" / "hushgate";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file() const { return directory_ / "settings.json"; }

  fs::path root_;
  fs::path directory_;
};

// The settings the program keeps, in the types it keeps them in.
void storeSampleSettings(UserDefaults& defaults) {
  defaults.setString("DataVersion", "2.0");
  defaults.setBool("Sound", true);
  defaults.setBool("AutoLock", false);
  defaults.setBool("AutoStart", true);
  defaults.setString("Log event 0", "'Mic %s%n \xC3\xA9\xE2\x80\x94' Locked - 1/2/24, 3:04:05\xE2\x80\xAFPM");
  defaults.setString("Log image 0", "lock");
  defaults.setString("Log event 9", "");
  defaults.setDeviceUnlockedForUid("alsa_input.usb-Mic-00.mono-fallback", true);
  defaults.setDeviceUnlockedForUid("null-source", false);
  defaults.setDeviceMutedByProgramForUid("null-source", true);
}

void expectSampleSettings(const UserDefaults& defaults) {
  EXPECT_EQ(defaults.stringForKey("DataVersion"), "2.0");
  EXPECT_EQ(defaults.objectForKey("Sound"), std::optional<DefaultsValue>(true));
  EXPECT_EQ(defaults.objectForKey("AutoLock"), std::optional<DefaultsValue>(false));
  EXPECT_TRUE(defaults.boolForKey("AutoStart"));
  EXPECT_EQ(defaults.stringForKey("Log event 0"),
            "'Mic %s%n \xC3\xA9\xE2\x80\x94' Locked - 1/2/24, 3:04:05\xE2\x80\xAFPM");
  EXPECT_EQ(defaults.stringForKey("Log image 0"), "lock");
  EXPECT_EQ(defaults.stringForKey("Log event 9"), "");
  EXPECT_EQ(defaults.deviceUnlockedForUid("alsa_input.usb-Mic-00.mono-fallback"), true);
  EXPECT_EQ(defaults.deviceUnlockedForUid("null-source"), false);
  EXPECT_EQ(defaults.objectForKey("Log event 1"), std::nullopt);
  EXPECT_EQ(defaults.deviceUnlockedForUid("never-seen"), std::nullopt);
  EXPECT_TRUE(defaults.deviceMutedByProgramForUid("null-source"));
  EXPECT_FALSE(defaults.deviceMutedByProgramForUid("alsa_input.usb-Mic-00.mono-fallback"));
}

// Two ways a run ends with its changes on disk: the end of the event-loop turn
// in which they were made, and the flush at quit. The child process leaves by
// _exit, so no destructor helps.
TEST_F(JsonUserDefaultsTest, ValuesSurviveARestartOfTheProgram) {
  struct Case {
    const char* name;
    bool flushAtQuit;
  } const cases[] = {{"end of the event-loop turn", false}, {"flush at quit", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    const int status = inChildProcess([&] {
      auto* defaults = new JsonUserDefaults(directory_.string());
      storeSampleSettings(*defaults);
      if (c.flushAtQuit) {
        defaults->flush();
      } else {
        QCoreApplication::processEvents();
      }
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    JsonUserDefaults restarted(directory_.string());
    expectSampleSettings(restarted);
  }
}

TEST_F(JsonUserDefaultsTest, ChangesWithinOneTurnAreWrittenOnceAtItsEnd) {
  JsonUserDefaults defaults(directory_.string());
  storeSampleSettings(defaults);
  EXPECT_FALSE(fs::exists(file())) << "written before the end of the turn";
  QCoreApplication::processEvents();
  ASSERT_TRUE(fs::exists(file()));
  struct stat first {};
  ::stat(file().c_str(), &first);

  for (int i = 0; i < 10; ++i) defaults.setString("Log event " + std::to_string(i), "entry " + std::to_string(i));
  struct stat unchanged {};
  ::stat(file().c_str(), &unchanged);
  EXPECT_EQ(unchanged.st_ino, first.st_ino) << "the file was replaced before the end of the turn";
  QCoreApplication::processEvents();
  const QJsonObject settings = parseSettingsFile(file()).value("settings").toObject();
  EXPECT_EQ(settings.value("Log event 9").toString(), "entry 9");
  EXPECT_EQ(settings.value("Sound").toBool(), true);
}

// Device UIDs come from the audio server, and any local client can name a
// source; a UID equal to a setting's key must stay a device.
TEST_F(JsonUserDefaultsTest, ADeviceUidNeverReachesASetting) {
  const char* const uids[] = {"AutoLock",    "Sound",    "AutoStart", "DataVersion", "Log event 0",
                              "Log image 0", "settings", "devices",   "%s%n",        ""};
  for (const char* uid : uids) {
    SCOPED_TRACE(std::string("uid \"") + uid + "\"");
    fs::remove_all(directory_);
    {
      JsonUserDefaults defaults(directory_.string());
      defaults.setBool("AutoLock", true);
      defaults.setBool("Sound", false);
      defaults.setBool("AutoStart", true);
      defaults.setString("DataVersion", "2.0");
      defaults.setString("Log event 0", "'Mic' Locked - today");
      defaults.setString("Log image 0", "lock");
      EXPECT_EQ(defaults.deviceUnlockedForUid(uid), std::nullopt) << "a setting reads as a device";
      defaults.setDeviceUnlockedForUid(uid, false);
      defaults.setDeviceUnlockedForUid(uid, true);
      defaults.setDeviceUnlockedForUid(uid, false);
      defaults.flush();
    }
    JsonUserDefaults restarted(directory_.string());
    EXPECT_TRUE(restarted.boolForKey("AutoLock"));
    EXPECT_EQ(restarted.objectForKey("Sound"), std::optional<DefaultsValue>(false));
    EXPECT_TRUE(restarted.boolForKey("AutoStart"));
    EXPECT_EQ(restarted.stringForKey("DataVersion"), "2.0");
    EXPECT_EQ(restarted.stringForKey("Log event 0"), "'Mic' Locked - today");
    EXPECT_EQ(restarted.stringForKey("Log image 0"), "lock");
    EXPECT_EQ(restarted.deviceUnlockedForUid(uid), false);
    // Not one key more among the settings: the device went elsewhere.
    EXPECT_EQ(parseSettingsFile(file()).value("settings").toObject().size(), 6);
  }
}

// The memory of the program's own mute has a key space of its own beside the
// unlock memory: a lifted mute leaves no entry, and a member of another shape,
// from some other writer, reads as empty rather than setting the file aside.
TEST_F(JsonUserDefaultsTest, TheProgramsOwnMuteIsKeptApartAndClearedEntriesGo) {
  {
    JsonUserDefaults defaults(directory_.string());
    defaults.setDeviceMutedByProgramForUid("Sound", true);
    defaults.setDeviceMutedByProgramForUid("mic", true);
    defaults.setDeviceMutedByProgramForUid("mic", false);
    defaults.flush();
  }
  const QJsonObject root = parseSettingsFile(file());
  EXPECT_FALSE(root.value("settings").toObject().contains("Sound"));
  EXPECT_FALSE(root.value("devices").toObject().contains("Sound"));
  EXPECT_EQ(root.value("programMuted").toObject(), (QJsonObject{{"Sound", true}}));

  writeFile(file(), R"({"settings": {"Sound": true}, "devices": {}, "programMuted": [1, 2]})");
  JsonUserDefaults reread(directory_.string());
  EXPECT_FALSE(reread.deviceMutedByProgramForUid("Sound"));
  EXPECT_TRUE(reread.boolForKey("Sound"));
  EXPECT_TRUE(entriesStartingWith(directory_, "settings.json.corrupt").empty());
}

TEST_F(JsonUserDefaultsTest, FileIsPrivateToTheUserWhateverTheUmask) {
  const mode_t previous = ::umask(0);
  {
    JsonUserDefaults defaults(directory_.string());
    defaults.setBool("Sound", true);
    defaults.flush();
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(directory_), 0700u);
    EXPECT_EQ(modeOf(directory_.parent_path()), 0700u) << "a missing parent is created private too";
    defaults.setBool("Sound", false);
    defaults.flush();
    EXPECT_EQ(modeOf(file()), 0600u) << "after a replacement";
  }
  // A directory someone made readable by others is made private again.
  ::chmod(directory_.c_str(), 0755);
  JsonUserDefaults again(directory_.string());
  EXPECT_EQ(modeOf(directory_), 0700u);
  ::umask(previous);
}

// Files that cannot be read as this format: each is kept byte for byte under
// a new name, the program starts empty, and a fresh file takes its place.
TEST_F(JsonUserDefaultsTest, AnUnreadableFileIsKeptAsideAndAFreshOneWritten) {
  struct Case {
    const char* name;
    std::string contents;
  } const cases[] = {
      {"not JSON", "Sound=YES\n"},
      {"cut short", "{\"settings\": {\"Sound\": tr"},
      {"empty", ""},
      {"binary", std::string("\0\xff\xfe{\"settings\":{}}", 17)},
      {"an array", "[{\"settings\": {\"Sound\": true}}]"},
      {"settings not an object", "{\"settings\": [\"Sound\"], \"devices\": {}}"},
      {"devices not an object", "{\"settings\": {\"Sound\": true}, \"devices\": \"mic\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    writeFile(file(), c.contents);
    {
      JsonUserDefaults defaults(directory_.string());
      EXPECT_EQ(defaults.objectForKey("Sound"), std::nullopt);
      const auto aside = entriesStartingWith(directory_, "settings.json.corrupt-");
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(readFile(aside[0]), c.contents);
      QCoreApplication::processEvents();
      std::string problem;
      EXPECT_FALSE(parseSettingsFile(file(), &problem).isEmpty()) << problem;
      defaults.setBool("AutoLock", true);
      defaults.flush();
      EXPECT_EQ(readFile(aside[0]), c.contents) << "the kept file was touched";
    }
    JsonUserDefaults restarted(directory_.string());
    EXPECT_TRUE(restarted.boolForKey("AutoLock"));
    EXPECT_EQ(entriesStartingWith(directory_, "settings.json.corrupt-").size(), 1u);
  }
}

// What is at a path, as lstat and the contents tell it, without following a
// link or opening anything that could block.
struct Entry {
  fs::file_type type = fs::file_type::not_found;
  mode_t mode = 0;
  std::string target;    // of a link
  std::string contents;  // of a regular file
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& entry) {
  return os << "type " << static_cast<int>(entry.type) << ", mode " << std::oct << entry.mode << std::dec
            << ", target \"" << entry.target << "\", " << entry.contents.size() << " bytes";
}

Entry entryAt(const fs::path& path) {
  Entry entry;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return entry;
  entry.type = fs::symlink_status(path).type();
  entry.mode = info.st_mode & 07777;
  if (S_ISLNK(info.st_mode)) entry.target = fs::read_symlink(path).string();
  if (S_ISREG(info.st_mode)) entry.contents = readFile(path);
  return entry;
}

// Every entry below a directory, not through links, by relative path.
std::map<std::string, Entry> treeAt(const fs::path& directory) {
  std::map<std::string, Entry> tree;
  tree["."] = entryAt(directory);
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(directory, error); !error && it != fs::end(it); it.increment(error)) {
    tree[it->path().lexically_relative(directory).string()] = entryAt(it->path());
  }
  return tree;
}

// A settings file that may be fine but cannot be read now is never moved,
// changed or written over, and the run goes on with its settings in memory.
// The store runs in a child process so that a store that hangs on the file, or
// reads it without end, fails the case instead of the whole test program.
TEST_F(JsonUserDefaultsTest, AFileThatCannotBeReadNowIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& directory, const fs::path& elsewhere)> make;
  } const cases[] = {
      // A directory opens but cannot be read.
      {"a directory", [](const fs::path& directory,
                         const fs::path&) { fs::create_directories(directory / "settings.json" / "kept"); }},
      {"a FIFO", [](const fs::path& directory,
                    const fs::path&) { ASSERT_EQ(::mkfifo((directory / "settings.json").c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& directory,
                                 const fs::path&) { fs::create_symlink("/dev/zero", directory / "settings.json"); }},
      {"a link to a good file",
       [](const fs::path& directory, const fs::path& elsewhere) {
         writeFile(elsewhere / "shared.json", R"({"settings": {"Sound": false}, "devices": {}})");
         fs::create_symlink(elsewhere / "shared.json", directory / "settings.json");
       }},
      {"a 2 MiB file",
       [](const fs::path& directory, const fs::path&) {
         writeFile(directory / "settings.json",
                   R"({"settings": {"Sound": false}, "devices": {}, "padding": ")" + std::string(2 << 20, 'x') + "\"}");
       }},
      {"a linked directory",
       [](const fs::path& directory, const fs::path& elsewhere) {
         fs::remove(directory);
         ::chmod(elsewhere.c_str(), 0755);
         writeFile(elsewhere / "settings.json", R"({"settings": {"Sound": false}, "devices": {}})");
         fs::create_directory_symlink(elsewhere, directory);
       }},
  };
  const fs::path elsewhere = root_ / "elsewhere";
  const fs::path errors = root_ / "stderr";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory_);
    fs::remove_all(elsewhere);
    fs::create_directories(directory_);
    ::chmod(directory_.c_str(), 0700);  // a directory of its own is made private, as it should be
    fs::create_directories(elsewhere);
    c.make(directory_, elsewhere);
    const auto before = treeAt(directory_);
    const auto elsewhereBefore = treeAt(elsewhere);

    const int status = inChildProcess([&] {
      ::alarm(20);
      const struct rlimit heap = {512 << 20, 512 << 20};
      ::setrlimit(RLIMIT_DATA, &heap);
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      JsonUserDefaults defaults(directory_.string());
      const std::optional<SettingsFileTrouble> trouble = defaults.readTrouble();
      if (!trouble || trouble->path != (directory_ / "settings.json").string() || trouble->reason.empty()) ::_exit(2);
      const bool readNothing = defaults.objectForKey("Sound") == std::nullopt;
      defaults.setBool("Sound", true);
      defaults.setDeviceUnlockedForUid("mic", true);
      QCoreApplication::processEvents();
      defaults.flush();
      const bool inMemory = defaults.boolForKey("Sound") && defaults.deviceUnlockedForUid("mic") == true;
      ::_exit(readNothing && inMemory ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status)) << "the store hung or died";
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "the store did not give the trouble it met";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the store read the file, or lost its settings in memory";
    EXPECT_EQ(treeAt(directory_), before) << "the file or its directory was changed";
    EXPECT_EQ(treeAt(elsewhere), elsewhereBefore) << "a link's target was changed";
    const std::string said = readFile(errors);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find((directory_ / "settings.json").string()), std::string::npos) << said;
    EXPECT_NE(said.find("cannot be read right now"), std::string::npos) << said;
  }
}

// What the delegate is told of each save, in order: "saved", or the path and the reason.
class SaveRecorder : public UserDefaultsDelegate {
 public:
  void settingsNotSaved(const SettingsFileTrouble& trouble) override {
    told.push_back(trouble.path + ": " + trouble.reason);
  }
  void settingsSaved() override { told.push_back("saved"); }
  std::vector<std::string> told;
};

// The directory on a file system with no space left, in a mount namespace of a
// child process's own: a save fails with the system's reason and keeps the old
// file, and the changes are all saved once there is room again.
TEST_F(JsonUserDefaultsTest, AFullFileSystemFailsTheSaveAndKeepsTheOldFile) {
  const int status = inChildProcess([&] {
    ::alarm(20);
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    fs::create_directories(directory_);
    if (::mount("hushgate-full", directory_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) ::_exit(77);
    {
      JsonUserDefaults first(directory_.string());
      first.setBool("Sound", true);
      first.flush();
    }
    const std::string before = readFile(file());
    std::ofstream filler(directory_ / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    filler.close();

    SaveRecorder recorder;
    JsonUserDefaults defaults(directory_.string());
    defaults.setDelegate(&recorder);
    defaults.setBool("Sound", false);
    QCoreApplication::processEvents();
    defaults.setDeviceUnlockedForUid("mic", true);
    QCoreApplication::processEvents();
    defaults.synchronize();
    const std::string full = file().string() + ": " + std::strerror(ENOSPC);
    if (recorder.told != std::vector<std::string>{full, full, full}) {
      for (const std::string& line : recorder.told) std::cerr << line << "\n";
      ::_exit(1);
    }
    if (readFile(file()) != before) ::_exit(2);
    if (!entriesStartingWith(directory_, "settings.json.tmp-").empty()) ::_exit(3);

    fs::remove(directory_ / "filler");
    defaults.synchronize();
    defaults.synchronize();  // nothing pending: nothing written, nothing said
    if (recorder.told.size() != 4 || recorder.told.back() != "saved") ::_exit(4);
    JsonUserDefaults restarted(directory_.string());
    if (restarted.boolForKey("Sound") || restarted.deviceUnlockedForUid("mic") != true) ::_exit(5);
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "the store hung or died";
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this session may not mount a file system of its own";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: told wrong, 2: old file changed, 3: a temporary file left, "
                                       "4: the save after room was made not told, 5: the changes not saved";
}

TEST_F(JsonUserDefaultsTest, TwoDamagedFilesInTheSameSecondAreBothKept) {
  fs::create_directories(directory_);
  writeFile(file(), "first");
  { JsonUserDefaults defaults(directory_.string()); }
  writeFile(file(), "second");
  { JsonUserDefaults defaults(directory_.string()); }
  std::vector<std::string> kept;
  for (const auto& path : entriesStartingWith(directory_, "settings.json.corrupt-")) kept.push_back(readFile(path));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
}

// A value of another type than the one asked for is no value of that type,
// but it is there: a reader that asks whether anything was stored must not
// take it for a first start. A file holding such values is still this
// program's file: nothing is set aside, and values the program did not write
// stay as they are.
TEST_F(JsonUserDefaultsTest, AValueOfAnotherTypeIsPresentButNotOfThatType) {
  fs::create_directories(directory_);
  writeFile(file(), R"({"settings": {"Sound": "true", "AutoLock": 1, "DataVersion": true, "Log event 0": null,
                                     "Log image 0": {"kind": "lock"}, "AutoStart": [true]},
                        "devices": {"mic": "true", "cam": 1, "ok": true},
                        "written by": "a later version"})");
  {
    JsonUserDefaults defaults(directory_.string());
    // A string is a value the program can hold, but not the boolean it asks for.
    EXPECT_EQ(defaults.objectForKey("Sound"), std::optional<DefaultsValue>(std::string("true")));
    EXPECT_FALSE(defaults.boolForKey("Sound"));
    EXPECT_FALSE(defaults.boolForKey("AutoLock"));
    EXPECT_FALSE(defaults.boolForKey("AutoStart"));
    EXPECT_EQ(defaults.objectForKey("DataVersion"), std::optional<DefaultsValue>(true));
    EXPECT_EQ(defaults.stringForKey("DataVersion"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("Log event 0"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("Log image 0"), std::nullopt);
    for (const char* key : {"AutoLock", "AutoStart", "Log event 0", "Log image 0"}) {
      EXPECT_EQ(defaults.objectForKey(key), std::optional<DefaultsValue>(OtherValue{})) << key;
    }
    EXPECT_EQ(defaults.objectForKey("Log event 1"), std::nullopt) << "a missing key";
    EXPECT_EQ(defaults.deviceUnlockedForUid("mic"), std::nullopt);
    EXPECT_EQ(defaults.deviceUnlockedForUid("cam"), std::nullopt);
    EXPECT_EQ(defaults.deviceUnlockedForUid("ok"), true);
    EXPECT_TRUE(entriesStartingWith(directory_, "settings.json.corrupt-").empty());
    defaults.setBool("Sound", true);
    defaults.flush();
  }
  const QJsonObject root = parseSettingsFile(file());
  EXPECT_EQ(root.value("settings").toObject().value("Sound"), QJsonValue(true));
  EXPECT_EQ(root.value("settings").toObject().value("AutoLock"), QJsonValue(1));
  EXPECT_EQ(root.value("devices").toObject().value("mic"), QJsonValue("true"));
  EXPECT_EQ(root.value("written by"), QJsonValue("a later version"));
}

// Every JSON type a hand-edited or foreign "DataVersion" can have.
TEST_F(JsonUserDefaultsTest, AVersionOfEveryJsonTypeIsPresent) {
  struct Case {
    const char* json;
    std::optional<DefaultsValue> expected;
  } const cases[] = {
      {R"("1.1")", std::string("1.1")},
      {"true", true},
      {"2.0", OtherValue{}},
      {"0", OtherValue{}},
      {"null", OtherValue{}},
      {R"(["1.1"])", OtherValue{}},
      {"[]", OtherValue{}},
      {R"({"version": "0.0"})", OtherValue{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    writeFile(file(), std::string(R"({"settings": {"DataVersion": )") + c.json + "}}");
    JsonUserDefaults defaults(directory_.string());
    EXPECT_EQ(defaults.objectForKey("DataVersion"), c.expected);
  }
}

TEST_F(JsonUserDefaultsTest, TemporaryFilesOfADeadRunAreRemoved) {
  fs::create_directories(directory_);
  writeFile(directory_ / "settings.json.tmp-a1B2c3", "{\"settings\": {\"So");
  writeFile(file(), R"({"settings": {"Sound": true}, "devices": {}})");
  JsonUserDefaults defaults(directory_.string());
  EXPECT_TRUE(entriesStartingWith(directory_, "settings.json.tmp-").empty());
  EXPECT_TRUE(defaults.boolForKey("Sound"));
}

// A writer killed with SIGKILL at random moments, mid-write included, must
// always leave the previous complete file or the next one. Every turn of the
// writer sets all ten log slots to the same generation with texts of varying
// length, so a file mixing two turns or cut short is caught too.
TEST_F(JsonUserDefaultsTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  constexpr int kKills = 250;
  const unsigned seed = std::random_device{}();
  std::cout << "seed " << seed << "\n";
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
  long lastGeneration = -1;
  int advanced = 0;

  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto* defaults = new JsonUserDefaults(directory_.string());
      long generation = std::strtol(defaults->stringForKey("Generation").value_or("0").c_str(), nullptr, 10);
      std::mt19937 lengths(static_cast<unsigned>(::getpid()));
      for (;;) {
        ++generation;
        const std::string tag = std::to_string(generation);
        defaults->setString("Generation", tag);
        for (int slot = 0; slot < 10; ++slot) {
          defaults->setString("Log event " + std::to_string(slot), tag + std::string(lengths() % 6000, 'x'));
        }
        defaults->setDeviceUnlockedForUid("device " + tag, generation % 2 == 0);
        QCoreApplication::processEvents();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";

    if (!fs::exists(file())) {
      ASSERT_EQ(lastGeneration, -1) << "the file vanished after kill " << kill;
      continue;
    }
    std::string problem;
    const QJsonObject settings = parseSettingsFile(file(), &problem).value("settings").toObject();
    ASSERT_FALSE(settings.isEmpty()) << "after kill " << kill << ": " << problem;
    const std::string tag = settings.value("Generation").toString().toStdString();
    for (int slot = 0; slot < 10; ++slot) {
      const std::string text = settings.value(QString("Log event %1").arg(slot)).toString().toStdString();
      ASSERT_EQ(text.substr(0, text.find('x')), tag) << "slot " << slot << " after kill " << kill;
    }
    const long generation = std::stol(tag);
    ASSERT_GE(generation, lastGeneration);
    if (generation > lastGeneration) ++advanced;
    lastGeneration = generation;
    ASSERT_TRUE(entriesStartingWith(directory_, "settings.json.corrupt-").empty()) << "a writer set its file aside";
  }
  std::cout << kKills << " kills, the file advanced after " << advanced << " of them, last generation "
            << lastGeneration << "\n";
  JsonUserDefaults survivor(directory_.string());
  EXPECT_EQ(survivor.stringForKey("Generation"), std::to_string(lastGeneration));
  EXPECT_TRUE(entriesStartingWith(directory_, "settings.json.tmp-").empty());
}

TEST(JsonUserDefaultsLocation, FollowsTheXdgConfigHome) {
  struct Case {
    const char* configHome;
    const char* home;
    std::string expected;
  } const cases[] = {
      {"/srv/conf", "/home/u", "/srv/conf/hushgate"},
      {nullptr, "/home/u", "/home/u/.config/hushgate"},
      {"", "/home/u", "/home/u/.config/hushgate"},
      {"relative/conf", "/home/u", "/home/u/.config/hushgate"},  // relative paths are to be ignored
  };
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::optional<std::string> config = savedConfig ? std::optional<std::string>(savedConfig) : std::nullopt;
  const std::optional<std::string> home = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
  const auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    set("XDG_CONFIG_HOME", c.configHome);
    set("HOME", c.home);
    EXPECT_EQ(JsonUserDefaults::defaultDirectory(), c.expected) << (c.configHome ? c.configHome : "(unset)");
  }
  set("XDG_CONFIG_HOME", config ? config->c_str() : nullptr);
  set("HOME", home ? home->c_str() : nullptr);
}

}  // namespace
}  // namespace hushgate
