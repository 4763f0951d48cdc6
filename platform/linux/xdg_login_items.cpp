#include "platform/linux/xdg_login_items.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/linux/xdg_base_dirs.h"

namespace hushgate {
namespace {

namespace fs = std::filesystem;

// The characters that force an Exec argument into double quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
// The characters a double-quoted Exec argument escapes with a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// A value of type string escapes backslash and the control characters it may hold;
// this applies on top of the Exec quoting.
std::string escapeStringValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == ' ' && i == 0) {
      out += "\\s";  // leading blanks would be trimmed by readers
    } else {
      out += c;
    }
  }
  return out;
}

bool printableUtf8(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return false;
  }
  return true;
}

// Only names that stay one file inside the autostart directory.
bool validIdentifier(const std::string& identifier) {
  if (identifier.empty() || identifier.size() > 200 || identifier.front() == '.') return false;
  for (unsigned char c : identifier) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Replaces `target` atomically, so a reader never sees half an entry.
bool writeFileAtomically(const fs::path& target, const std::string& content) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return false;
  std::string temp = target.string() + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  const char* data = content.data();
  size_t left = content.size();
  while (ok && left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

XdgLoginItems::AutostartDirs XdgLoginItems::AutostartDirs::fromEnvironment() {
  AutostartDirs dirs;
  // Without an absolute home the user directory stays relative, which
  // setLoginItemEnabled refuses.
  dirs.user = fs::path(xdgConfigHome()) / "autostart";
  for (const std::string& dir : xdgDirectoryList("XDG_CONFIG_DIRS", "/etc/xdg"))
    dirs.system.push_back(fs::path(dir) / "autostart");
  return dirs;
}

XdgLoginItems::XdgLoginItems(fs::path program, std::string displayName, AutostartDirs dirs)
    : program_(std::move(program)), displayName_(std::move(displayName)), dirs_(std::move(dirs)) {}

std::string XdgLoginItems::execValue(const fs::path& program) {
  const std::string& path = program.native();
  if (!program.is_absolute() || !printableUtf8(path)) return {};

  std::string argument;
  if (path.find_first_of(kReservedInExec) == std::string::npos) {
    argument = path;
  } else {
    argument = "\"";
    for (char c : path) {
      if (kEscapedInQuotes.find(c) != std::string_view::npos) argument += '\\';
      argument += c;
    }
    argument += '"';
  }

  std::string exec;
  for (char c : argument) {
    exec += c;
    if (c == '%') exec += '%';  // a literal percent, not a field code
  }
  return escapeStringValue(exec);
}

bool XdgLoginItems::setLoginItemEnabled(const std::string& identifier, bool enabled) {
  // Without a home to anchor it, the entry would land under the working
  // directory, where no session looks.
  if (!dirs_.user.is_absolute()) return false;
  if (!validIdentifier(identifier)) return false;
  const std::string fileName = identifier + ".desktop";
  const fs::path entry = dirs_.user / fileName;

  bool shadowsSystemEntry = false;
  for (const fs::path& dir : dirs_.system) {
    std::error_code ec;
    if (dir != dirs_.user && fs::exists(fs::symlink_status(dir / fileName, ec))) shadowsSystemEntry = true;
  }

  if (!enabled && !shadowsSystemEntry) {
    std::error_code ec;
    fs::remove(entry, ec);
    return !ec;
  }

  const std::string exec = execValue(program_);
  if (exec.empty() || !printableUtf8(displayName_)) return false;
  std::string content =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      escapeStringValue(displayName_) +
      "\n"
      "Exec=" +
      exec +
      "\n"
      "Terminal=false\n";
  content += enabled ? "X-GNOME-Autostart-enabled=true\n" : "Hidden=true\n";
  return writeFileAtomically(entry, content);
}

}  // namespace hushgate
