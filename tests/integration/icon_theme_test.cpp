// Where the program looks for its icons in the icon theme, and what it then
// names: the XDG data directories as the desktop's own icon lookup reads them.
#include "platform/linux/icon_theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace hushgate {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one scope.
class ScopedEnvironment {
 public:
  // Each old value is read before the new one is set, and a variable that was unset is kept as
  // nullopt so it can be unset again. Names must be distinct: with one listed twice, the second
  // save would hold the first new value, and the destructor would leave that behind.
  ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (auto& [name, value] : saved_) set(name, value);
  }

 private:
  // Unset and empty are kept apart, because the directory cases test both.
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class IconThemeTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the Xs, so the pattern has to be a writable array, and
    // dir_ takes it only after the call.
    char pattern[] = "/tmp/hushgate-icon-theme-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The content is no real image, so these files serve only lookups that go by path and never
  // decode an icon.
  void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "icon";
  }

  fs::path dir_;
};

TEST_F(IconThemeTest, TheDirectoriesFollowTheXdgLists) {
  using Env = std::optional<std::string>;
  struct Case {
    const char* what;
    Env dataHome, dataDirs, home;
    std::vector<std::string> expected;
  } const cases[] = {
      {"both set", "/d/home", "/d/one:/d/two", "/h", {"/d/home/icons", "/d/one/icons", "/d/two/icons"}},
      {"defaults",
       std::nullopt,
       std::nullopt,
       "/h",
       {"/h/.local/share/icons", "/usr/local/share/icons", "/usr/share/icons"}},
      {"empty means the default",
       "",
       "",
       "/h",
       {"/h/.local/share/icons", "/usr/local/share/icons", "/usr/share/icons"}},
      {"relative and empty entries are skipped",
       "rel",
       "::/d/one:rel/two:",
       "/h",
       {"/h/.local/share/icons", "/d/one/icons"}},
      {"no home at all", std::nullopt, "/d/one", std::nullopt, {"/d/one/icons"}},
  };
  // The data home comes first, then the data directories in list order. In "::/d/one:rel/two:"
  // just /d/one is absolute, so it alone remains, while the relative data home "rel" gives way to
  // the default below HOME. With no HOME either, the data home entry is left out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment env({{"XDG_DATA_HOME", c.dataHome}, {"XDG_DATA_DIRS", c.dataDirs}, {"HOME", c.home}});
    EXPECT_EQ(iconThemeDirectories(), c.expected);
  }
}

TEST_F(IconThemeTest, AnIconIsInstalledWhenTheHicolorThemeHoldsItInItsContext) {
  touch(dir_ / "two/icons/hicolor/scalable/status/hushgate-locked-symbolic.svg");
  touch(dir_ / "two/icons/hicolor/48x48/apps/hushgate.png");
  touch(dir_ / "two/icons/Adwaita/scalable/status/hushgate-open-symbolic.svg");  // another theme
  // Neither "home" nor "one" is ever created, so the icons are found only if the lookup goes on
  // past missing directories to "two".
  ScopedEnvironment env({{"XDG_DATA_HOME", (dir_ / "home").string()},
                         {"XDG_DATA_DIRS", (dir_ / "one").string() + ":" + (dir_ / "two").string()}});
  EXPECT_TRUE(hicolorIconInstalled("hushgate-locked-symbolic", "status"));
  EXPECT_TRUE(hicolorIconInstalled("hushgate", "apps"));
  EXPECT_FALSE(hicolorIconInstalled("hushgate", "status")) << "wrong context";
  EXPECT_FALSE(hicolorIconInstalled("hushgate-locked", "status")) << "only the symbolic one is there";
  EXPECT_FALSE(hicolorIconInstalled("hushgate-open-symbolic", "status")) << "not in hicolor";
  // An installed icon is given by its theme name, and the resource directory passed in plays no
  // part.
  EXPECT_EQ(notificationIcon("/unused"), "hushgate");
}

TEST_F(IconThemeTest, NotInstalledANotificationNamesTheResourceFile) {
  touch(dir_ / "res/icons/hicolor/64x64/apps/hushgate.png");
  // Both variables are set so that an icon installed on the machine cannot be found and hide the
  // fallback to the resource file.
  ScopedEnvironment env({{"XDG_DATA_HOME", (dir_ / "home").string()}, {"XDG_DATA_DIRS", (dir_ / "none").string()}});
  EXPECT_EQ(notificationIcon((dir_ / "res").string()), (dir_ / "res/icons/hicolor/64x64/apps/hushgate.png").string());
  // With neither a theme icon nor a resource file the result is empty, not a path to a file that
  // does not exist.
  EXPECT_EQ(notificationIcon((dir_ / "missing").string()), "");
}

TEST_F(IconThemeTest, EveryStatusImageHasAThemeNameAndItsIconsAreInTheResources) {
  // The images are listed by hand, so a new status image is checked only once it is added here.
  for (const char* image : {"Status blank", "Status lock", "Status alert", "Status open", "Icon info"}) {
    SCOPED_TRACE(image);
    const std::string name = themeIconNameForImage(image);
    ASSERT_FALSE(name.empty());
    const fs::path theme = fs::path(HUSHGATE_SOURCE_RESOURCE_DIR) / "icons/hicolor";
    EXPECT_TRUE(fs::is_regular_file(theme / "scalable/status" / (name + "-symbolic.svg")));
    // Besides the scalable symbolic icon, each image needs a file under its plain name for every
    // pixmap size.
    for (int size : kIconPixmapSizes)
      EXPECT_FALSE(resourceIconFile(HUSHGATE_SOURCE_RESOURCE_DIR, "status", name, size).empty()) << size;
  }
  EXPECT_EQ(themeIconNameForImage("Status lock"), "hushgate-locked");
  EXPECT_EQ(themeIconNameForImage("Something else"), "");
}

}  // namespace
}  // namespace hushgate
