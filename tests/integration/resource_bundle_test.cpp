/*
 * Checks ResourceBundle's lookups of program information, text and images against real files. A
 * fixture test gets a fresh temporary directory, fills it with `write` and opens a bundle on it;
 * TearDown deletes the directory again. The last test opens the project's own resource directory
 * instead, so it fails when a resource named there is missing.
 */
#include "platform/linux/resource_bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace hushgate {
namespace {

class ResourceBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array, and the final path is
    // read back from it.
    char pattern[] = "/tmp/hushgate-bundle.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a bundle reads it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string dir_;
};

TEST_F(ResourceBundleTest, InfoValuesNameTheProgramAndItsVersion) {
  ResourceBundle bundle(dir_);
  EXPECT_EQ(bundle.infoValue("CFBundleName"), "Hushgate");
  EXPECT_EQ(bundle.infoValue("CFBundleShortVersionString"), HUSHGATE_VERSION);
  // Versions the settings migration treats as older data must never be ours.
  for (const char* old : {"0.0", "1.0", "1.1"}) EXPECT_NE(bundle.infoValue("CFBundleShortVersionString"), old);
  EXPECT_EQ(bundle.infoValue("NoSuchKey"), std::nullopt);
}

TEST_F(ResourceBundleTest, ResourceTextIsValidUtf8OrNone) {
  struct Case {
    const char* what;
    std::string bytes;
    bool readable;
  };
  // The literal after \x80 is split because d, e and f are hex digits and would join the escape.
  // C0 AF is a two-byte spelling of 2F, a slash, which UTF-8 forbids; E2 80 lacks its third byte.
  const Case cases[] = {
      {"plain text", "Hushgate keeps microphones quiet.\n", true},
      {"multi-byte text", "Mikrofon gesperrt \xE2\x80\x94 \xE2\x9C\x93", true},
      {"empty file", "", true},
      {"a stray continuation byte",
       "abc\x80"
       "def",
       false},
      {"a truncated sequence", "abc\xE2\x80", false},
      {"an overlong encoding", "\xC0\xAF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file and opens a new bundle, so no earlier result can carry
    // over.
    write("About.txt", c.bytes);
    ResourceBundle bundle(dir_);
    auto text = bundle.resourceText("About", "txt");
    if (c.readable) {
      // Stops the test before an empty optional is dereferenced. An empty file must give an empty
      // string, not nullopt.
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(*text, c.bytes);
    } else {
      EXPECT_EQ(text, std::nullopt);
    }
  }
}

TEST_F(ResourceBundleTest, NamesNeverReachOutsideTheDirectory) {
  std::filesystem::create_directory(dir_ + "/inner");
  // The file really exists one level above the bundle, so nullopt for "../secret" means a refusal
  // and not just a missing file.
  write("secret.txt", "outside");
  ResourceBundle bundle(dir_ + "/inner");
  for (const char* name : {"../secret", "/etc/passwd", ".hidden", "", "missing"})
    EXPECT_EQ(bundle.resourceText(name, "txt"), std::nullopt) << name;
  // The extension is held to the same limit as the name.
  EXPECT_EQ(bundle.resourceText("secret", "/../../secret.txt"), std::nullopt);
}

TEST_F(ResourceBundleTest, ImagesAreLoadedOncePerName) {
  // The content is no PNG; the test relies only on the path and on object identity.
  write("Status lock.png", "not looked at here");
  ResourceBundle bundle(dir_);
  Image* lock = bundle.imageNamed("Status lock");
  EXPECT_EQ(bundle.imageNamed("Status lock"), lock);
  EXPECT_EQ(lock->resourcePath(), dir_ + "/Status lock.png");
  // A missing image is still an object, kept per name like the others, and its empty path is the
  // sign that no file was found.
  Image* missing = bundle.imageNamed("Status gone");
  EXPECT_NE(missing, lock);
  EXPECT_EQ(bundle.imageNamed("Status gone"), missing);
  EXPECT_TRUE(missing->resourcePath().empty());
}

TEST(ProjectResources, EveryStatusImageAndTheAboutTextExist) {
  ResourceBundle bundle(HUSHGATE_SOURCE_RESOURCE_DIR);
  for (const char* name : {"Status blank", "Status lock", "Status alert", "Status open", "Icon info"})
    EXPECT_FALSE(bundle.imageNamed(name)->resourcePath().empty()) << name;
  auto about = bundle.resourceText("About", "txt");
  ASSERT_TRUE(about.has_value());
  EXPECT_FALSE(about->empty());
}

}  // namespace
}  // namespace hushgate
