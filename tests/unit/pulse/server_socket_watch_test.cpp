// Where a new server's socket is watched for.
#include "platform/linux/pulse/server_socket_watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hushgate::pulse {
namespace {

// Sets the environment for one test and puts it back afterwards.
class ScopedEnvironment {
 public:
  // Saves each variable before changing it; a null value unsets the variable. The old value is
  // copied into a string because a later setenv may invalidate what getenv returned.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      if (value != nullptr) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  // Restores in the order given, so each name should be listed once: with a repeat, the second
  // saved value, already the test's own, would be put back last.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// PULSE_SERVER decides alone when set: its tcp entries give no path, and a prefix in braces or
// "unix:" is stripped. Without it PULSE_RUNTIME_PATH gives <dir>/native, and failing that
// XDG_RUNTIME_DIR gives <dir>/pulse/native.
TEST(ServerSocketWatch, WatchesTheSocketsAClientWouldTry) {
  struct Case {
    const char* server;
    const char* runtime;
    const char* xdg;
    std::vector<std::string> paths;
  };
  for (const Case& c : {
           Case{"unix:/run/a/native", "/ignored", "/ignored", {"/run/a/native"}},
           Case{"{0123abcd}unix:/run/b/native tcp:localhost /run/c/native",
                nullptr,
                nullptr,
                {"/run/b/native", "/run/c/native"}},
           Case{"tcp:somewhere", "/ignored", nullptr, {}},
           Case{nullptr, "/run/pulse-here", "/run/user/7", {"/run/pulse-here/native"}},
           Case{nullptr, nullptr, "/run/user/7", {"/run/user/7/pulse/native"}},
           Case{nullptr, nullptr, nullptr, {}},
       }) {
    // Destroyed at the end of each iteration, so no case sees the variables of the one before.
    ScopedEnvironment environment{
        {"PULSE_SERVER", c.server}, {"PULSE_RUNTIME_PATH", c.runtime}, {"XDG_RUNTIME_DIR", c.xdg}};
    EXPECT_EQ(ServerSocketWatch::socketPaths(), c.paths) << (c.server ? c.server : "no PULSE_SERVER");
  }
}

TEST(ServerSocketWatch, TellsWhenTheSocketAppearsInADirectoryMadeLater) {
  char pattern[] = "/tmp/hushgate-watch-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string directory = std::string(pattern) + "/pulse";
  const std::string socketPath = directory + "/native";
  ServerSocketWatch watch({socketPath});
  ASSERT_GE(watch.fd(), 0);
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  EXPECT_FALSE(watch.socketAppeared());
  // The directory did not exist when the watch was built, so the test rearms once it is there,
  // before anything is made inside it.
  watch.rearm();
  // Another file in the directory is not the socket.
  std::filesystem::create_directory(directory + "/other");
  EXPECT_FALSE(watch.socketAppeared());
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct is zeroed and one byte is held back, so the path stays terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // bind alone creates the socket file; nothing has to listen on it.
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(watch.socketAppeared());
  // The call before consumed the news, so one appearance is told once.
  EXPECT_FALSE(watch.socketAppeared());
  // A server that comes back removes its old socket and binds a new one.
  ::close(listening);
  // Closing a Unix socket leaves its file behind, and bind fails while the path exists.
  std::filesystem::remove(socketPath);
  const int again = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(again, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(watch.socketAppeared());
  ::close(again);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace hushgate::pulse
