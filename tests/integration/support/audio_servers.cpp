/*
 * Creates the daemon for a server kind and keeps one shared entry per kind in a map. The first
 * sharedServer call for a kind prepares and starts it; later calls return the stored result, a
 * failed start included. A global test environment clears the map after the last test.
 */
#include "tests/integration/support/audio_servers.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/integration/support/pipewire_daemon.h"
#include "tests/integration/support/pulse_daemon.h"

namespace hushgate::test {
namespace {

std::map<Server, SharedServer>& servers() {
  static std::map<Server, SharedServer> all;
  return all;
}

class StopServers : public ::testing::Environment {
 public:
  // Destroys the daemons here rather than during static destruction.
  void TearDown() override { servers().clear(); }
};
// GoogleTest takes ownership of the environment.
const auto* const stopServers = ::testing::AddGlobalTestEnvironment(new StopServers);

}  // namespace

std::unique_ptr<AudioDaemon> makeDaemon(Server kind) {
  if (kind == Server::PulseAudio) return std::make_unique<PulseDaemon>();
  return std::make_unique<PipewireDaemon>();
}

std::string serverTestName(const ::testing::TestParamInfo<Server>& info) {
  return info.param == Server::PulseAudio ? "PulseAudio" : "PipeWire";
}

SharedServer& sharedServer(Server kind, const std::function<void(AudioDaemon&)>& prepare) {
  auto [it, inserted] = servers().try_emplace(kind);
  SharedServer& shared = it->second;
  // A later caller's `prepare` is not run, and a failed start is not tried again.
  if (!inserted) return shared;
  shared.daemon = makeDaemon(kind);
  prepare(*shared.daemon);
  std::string why;
  if (!shared.daemon->start(why)) {
    shared.skipReason = shared.daemon->name() + " cannot run here: " + why;
    shared.daemon.reset();
  }
  return shared;
}

}  // namespace hushgate::test
