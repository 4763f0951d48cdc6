// How an outside caller is named: by the executable the kernel reports, never
// by the name it gives itself.
#include "platform/linux/caller_executable.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>

namespace hushgate {
namespace {

TEST(CallerExecutable, ASystemProgramByItsFileNameAnyOtherByItsPath) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"/usr/bin/gnome-shell", "gnome-shell"},
      {"/bin/bash", "bash"},
      {"/usr/sbin/cron", "cron"},
      {"/usr/local/bin/obs", "obs"},
      {"/usr/libexec/gsd-media-keys", "gsd-media-keys"},
      // A copy anywhere else cannot pass for the real one.
      {"/tmp/gnome-shell", "/tmp/gnome-shell"},
      {"/home/u/.local/bin/gnome-shell", "/home/u/.local/bin/gnome-shell"},
      {"/usr/bin/sub/gnome-shell", "/usr/bin/sub/gnome-shell"},
      {"/usr/binx/tool", "/usr/binx/tool"},
      {"/tmp/gd<i>x&y", "/tmp/gd<i>x&y"},
      // The kernel's own words for a replaced file stay.
      {"/usr/bin/app (deleted)", "app (deleted)"},
      {"/usr/bin/", "/usr/bin/"},
  };
  for (const Case& c : cases) EXPECT_EQ(executableShownName(c.path), c.shown) << c.path;
}

TEST(CallerExecutable, ANameTheProcessSetForItselfIsNotWhatItIsCalled) {
  char before[17] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, before), 0);
  ASSERT_EQ(prctl(PR_SET_NAME, "gnome-shell"), 0);
  const std::string shown = callerExecutable(static_cast<uint32_t>(getpid()));
  prctl(PR_SET_NAME, before);
  EXPECT_NE(shown, "gnome-shell");
  EXPECT_NE(shown.find("caller_unit_tests"), std::string::npos) << shown;
  EXPECT_EQ(callerExecutable(0), "");
  // No such process: nothing to name it by.
  EXPECT_EQ(callerExecutable(0x7ffffffe), "");
}

}  // namespace
}  // namespace hushgate
