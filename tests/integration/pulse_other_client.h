#pragma once

// Another client of the sound server, as a test needs one: its own libpulse
// connection, whose requests can be sent back to back without waiting, so that
// the server receives them as one burst.
#include <pulse/pulseaudio.h>

#include <cstdint>
#include <string>

namespace hushgate::test {

class OtherClient {
 public:
  OtherClient() {
    mainloop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(mainloop_);
    pa_threaded_mainloop_lock(mainloop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "hushgate-test-other");
    pa_context_set_state_callback(context_, &OtherClient::onState, mainloop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
        pa_threaded_mainloop_wait(mainloop_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
  }

  ~OtherClient() {
    pa_threaded_mainloop_lock(mainloop_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
  }

  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool ready() {
    pa_threaded_mainloop_lock(mainloop_);
    const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(mainloop_);
    return ready;
  }

  // Sent without waiting for the answer.
  void setMute(const std::string& source, bool mute) {
    pa_threaded_mainloop_lock(mainloop_);
    send(pa_context_set_source_mute_by_name(context_, source.c_str(), mute ? 1 : 0, nullptr, nullptr));
    pa_threaded_mainloop_unlock(mainloop_);
  }
  void unloadModule(uint32_t index) {
    pa_threaded_mainloop_lock(mainloop_);
    send(pa_context_unload_module(context_, index, nullptr, nullptr));
    pa_threaded_mainloop_unlock(mainloop_);
  }
  // Some servers answer a load once the module is up, after later requests.
  struct Loaded {
    pa_threaded_mainloop* mainloop = nullptr;
    bool answered = false;
    uint32_t index = PA_INVALID_INDEX;
  };
  void loadModule(const std::string& name, const std::string& arguments, Loaded& loaded) {
    pa_threaded_mainloop_lock(mainloop_);
    loaded.mainloop = mainloop_;
    send(pa_context_load_module(context_, name.c_str(), arguments.c_str(), &OtherClient::onLoaded, &loaded));
    pa_threaded_mainloop_unlock(mainloop_);
  }
  // The module's index, or PA_INVALID_INDEX when it did not load.
  uint32_t waitFor(Loaded& loaded) {
    pa_threaded_mainloop_lock(mainloop_);
    while (!loaded.answered && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) pa_threaded_mainloop_wait(mainloop_);
    pa_threaded_mainloop_unlock(mainloop_);
    return loaded.index;
  }

  // Waits until the server answered everything sent so far (it answers in order).
  bool sync() {
    pa_threaded_mainloop_lock(mainloop_);
    pa_operation* operation = pa_context_get_server_info(context_, &OtherClient::onServerInfo, mainloop_);
    bool done = false;
    if (operation != nullptr) {
      while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(mainloop_);
      done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
      pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return done;
  }

 private:
  static void onState(pa_context*, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
  }
  static void onServerInfo(pa_context*, const pa_server_info*, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
  }

  static void onLoaded(pa_context*, uint32_t index, void* data) {
    auto& loaded = *static_cast<Loaded*>(data);
    loaded.index = index;
    loaded.answered = true;
    pa_threaded_mainloop_signal(loaded.mainloop, 0);
  }

  static void send(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
  }

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace hushgate::test
