/*
 * Turns a pid into two file names, one from the process's command line and one from its executable
 * link, once the owner check has passed. Either read may fail alone: its field then keeps its
 * initial value and the other is still returned.
 */
#include "platform/linux/pulse/process_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

namespace hushgate::pulse {
namespace {

std::string baseName(std::string path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<ProcessFacts> ownProcessFacts(uint32_t pid) {
  if (pid == 0) return std::nullopt;
  // Everything is read through the one directory, so a pid reused meanwhile
  // cannot mix two processes' facts.
  const Descriptor directory(open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return std::nullopt;
  struct stat status {};
  if (fstat(directory.get(), &status) != 0 || status.st_uid != getuid()) return std::nullopt;

  ProcessFacts facts;
  const Descriptor cmdline(openat(directory.get(), "cmdline", O_RDONLY | O_CLOEXEC));
  if (cmdline.get() >= 0) {
    std::array<char, 4096> buffer{};
    const ssize_t length = read(cmdline.get(), buffer.data(), buffer.size());
    // Arguments are separated by NUL bytes, so going through c_str() keeps just the first:
    // "/usr/bin/rec\0-v" gives "rec".
    if (length > 0) facts.argv0 = baseName(std::string(buffer.data(), static_cast<size_t>(length)).c_str());
  }
  std::array<char, 4096> target{};
  const ssize_t length = readlinkat(directory.get(), "exe", target.data(), target.size() - 1);
  if (length > 0) {
    std::string exe(target.data(), static_cast<size_t>(length));
    // Linux appends this to the link once the executable's file is unlinked, as an upgrade does to
    // a running program. "/usr/bin/rec (deleted)", 22 characters, is cut by 10 to "/usr/bin/rec".
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    facts.binary = baseName(exe);
  }
  return facts;
}

}  // namespace hushgate::pulse
