#pragma once

// Another client of the sound server, as a test needs one: a libpulse connection
// in a process of its own (so no libpulse state is shared with the service under
// test), whose requests are sent back to back without waiting, so that the server
// receives them as one burst. The process is forked by `startHelper`, which a test
// program calls from a static initializer, before any thread exists.
#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>

namespace hushgate::test {

class OtherClient {
 public:
  static int startHelper() {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
      ::close(sockets[0]);
      serve(sockets[1]);
      ::_exit(0);
    }
    ::close(sockets[1]);
    helper() = sockets[0];
    return sockets[0];
  }

  // Connects to the server this process is pointed at (PULSE_SERVER, PULSE_COOKIE).
  OtherClient() {
    send("connect " + environment("PULSE_SERVER") + " " + environment("PULSE_COOKIE"));
    ready_ = expect("ready");
  }
  ~OtherClient() {
    send("disconnect");
    expect("gone");
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool ready() const { return ready_; }
  // Sent without waiting for the answer.
  void setMute(const std::string& source, bool mute) { send("mute " + source + (mute ? " 1" : " 0")); }
  // Every one of `channels` channels at the raw volume (PA_VOLUME_NORM is 100 %).
  void setVolume(const std::string& source, unsigned channels, uint32_t raw) {
    send("volume " + source + " " + std::to_string(channels) + " " + std::to_string(raw));
  }
  void unloadModule(uint32_t index) { send("unload " + std::to_string(index)); }
  void loadModule(const std::string& name, const std::string& arguments) { send("load " + name + " " + arguments); }
  // The index of the module loaded last, or PA_INVALID_INDEX when it did not
  // load. Some servers answer a load once the module is up, after later requests.
  uint32_t waitForLoad() {
    std::string line;
    if (!take("loaded ", line)) return PA_INVALID_INDEX;
    return static_cast<uint32_t>(std::stoul(line.substr(7)));
  }
  // Waits until the server answered everything sent so far (it answers in order).
  bool sync() {
    send("sync");
    return expect("synced");
  }

 private:
  static int& helper() {
    static int fd = -1;
    return fd;
  }
  static std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "-";
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(helper(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) ready_ = false;
  }
  bool readLine(std::string& line) {
    line.clear();
    for (char c; ::read(helper(), &c, 1) == 1;) {
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }
  // The next line that starts with `prefix`; other lines wait for their own taker.
  bool take(const std::string& prefix, std::string& found) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (!it->starts_with(prefix)) continue;
      found = *it;
      pending_.erase(it);
      return true;
    }
    for (std::string line; readLine(line);) {
      if (line.starts_with(prefix)) {
        found = line;
        return true;
      }
      pending_.push_back(line);
    }
    return false;
  }
  bool expect(const std::string& word) {
    std::string line;
    return take(word, line);
  }

  // The helper process: one connection at a time, requests as they come.
  struct Served {
    int fd = -1;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
  };

  static void reply(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) ::_exit(1);
  }
  static void onState(pa_context*, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
  }
  static void onLoaded(pa_context*, uint32_t index, void* served) {
    reply(static_cast<Served*>(served)->fd, "loaded " + std::to_string(index));
  }
  static void onServerInfo(pa_context*, const pa_server_info*, void* served) {
    reply(static_cast<Served*>(served)->fd, "synced");
  }
  static void drop(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
  }

  static void serve(int fd) {
    Served served{fd};
    FILE* input = ::fdopen(fd, "r");
    char* buffer = nullptr;
    size_t capacity = 0;
    while (::getline(&buffer, &capacity, input) > 0) {
      std::istringstream words{std::string(buffer)};
      std::string command;
      words >> command;
      if (command == "connect") {
        std::string server, cookie;
        words >> server >> cookie;
        ::setenv("PULSE_SERVER", server.c_str(), 1);
        if (cookie != "-") ::setenv("PULSE_COOKIE", cookie.c_str(), 1);
        served.mainloop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(served.mainloop);
        pa_threaded_mainloop_lock(served.mainloop);
        served.context = pa_context_new(pa_threaded_mainloop_get_api(served.mainloop), "hushgate-test-other");
        pa_context_set_state_callback(served.context, &onState, served.mainloop);
        if (pa_context_connect(served.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
          while (PA_CONTEXT_IS_GOOD(pa_context_get_state(served.context)) &&
                 pa_context_get_state(served.context) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(served.mainloop);
        }
        const bool ready = pa_context_get_state(served.context) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(served.mainloop);
        reply(fd, ready ? "ready" : "failed");
        continue;
      }
      if (served.mainloop == nullptr) {
        if (command == "disconnect") reply(fd, "gone");
        continue;
      }
      pa_threaded_mainloop_lock(served.mainloop);
      if (command == "mute") {
        std::string name;
        int mute = 0;
        words >> name >> mute;
        drop(pa_context_set_source_mute_by_name(served.context, name.c_str(), mute, nullptr, nullptr));
      } else if (command == "volume") {
        std::string name;
        unsigned channels = 1;
        uint32_t raw = PA_VOLUME_NORM;
        words >> name >> channels >> raw;
        pa_cvolume volume;
        pa_cvolume_set(&volume, channels, raw);
        drop(pa_context_set_source_volume_by_name(served.context, name.c_str(), &volume, nullptr, nullptr));
      } else if (command == "unload") {
        uint32_t index = 0;
        words >> index;
        drop(pa_context_unload_module(served.context, index, nullptr, nullptr));
      } else if (command == "load") {
        std::string name, arguments;
        words >> name;
        std::getline(words >> std::ws, arguments);
        drop(pa_context_load_module(served.context, name.c_str(), arguments.c_str(), &onLoaded, &served));
      } else if (command == "sync") {
        drop(pa_context_get_server_info(served.context, &onServerInfo, &served));
      }
      pa_threaded_mainloop_unlock(served.mainloop);
      if (command == "disconnect") {
        pa_threaded_mainloop_lock(served.mainloop);
        pa_context_disconnect(served.context);
        pa_context_unref(served.context);
        pa_threaded_mainloop_unlock(served.mainloop);
        pa_threaded_mainloop_stop(served.mainloop);
        pa_threaded_mainloop_free(served.mainloop);
        served.mainloop = nullptr;
        reply(fd, "gone");
      }
    }
    std::free(buffer);
  }

  bool ready_ = false;
  std::deque<std::string> pending_;
};

}  // namespace hushgate::test
