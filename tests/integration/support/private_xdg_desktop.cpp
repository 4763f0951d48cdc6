#include "tests/integration/support/private_xdg_desktop.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace hushgate::test {

void PrivateXdgDesktop::writeFile(const fs::path& path, const std::string& text, fs::perms mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, mode);
}

bool PrivateXdgDesktop::setUp(const std::string& tag) {
  std::string pattern = "/tmp/hushgate-" + tag + ".XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  root_ = pattern;
  fs::create_directories(bin());
  fs::create_directories(records());
  // Each run writes its arguments, one a line, and renames the file only when
  // complete, so a reader never sees half a record.
  writeFile(bin() / "record-arguments",
            "#!/bin/sh\nout='" + records().string() +
                "'/$$\nprintf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out.txt\"\n",
            fs::perms::owner_all);
  writeFile(userApplications() / "hushgate-test-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" +
                (bin() / "record-arguments").string() +
                " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
  writeFile(root_ / "config" / "mimeapps.list",
            "[Default Applications]\nx-scheme-handler/https=hushgate-test-handler.desktop\n"
            "x-scheme-handler/mailto=hushgate-test-handler.desktop\n");

  setenv("XDG_DATA_HOME", (root_ / "user-data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root_ / "system-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root_ / "system-config").c_str(), 1);
  unsetenv("XDG_CURRENT_DESKTOP");
  // GIO starts programs through a double fork; as subreaper this process gets
  // them back as children and can wait on what it launched.
  return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

void PrivateXdgDesktop::tearDown() {
  // Only the handlers launched here are left, all finished: collect them.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  if (!root_.empty()) fs::remove_all(root_);
}

}  // namespace hushgate::test
