#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/integration/support/audio_daemon.h"

namespace hushgate::test {

// The servers the audio service's tests run against, as a test parameter.
enum class Server { PulseAudio, PipeWire };

std::unique_ptr<AudioDaemon> makeDaemon(Server kind);
// The parameter's part of a test's name.
std::string serverTestName(const ::testing::TestParamInfo<Server>& info);

struct SharedServer {
  std::unique_ptr<AudioDaemon> daemon;  // null when it cannot run here
  std::string skipReason;
};

// One server of each kind for the whole test program, since starting PipeWire
// costs seconds: made and started on the first call for its kind, after
// `prepare` added its startup modules, and stopped once every test has run.
SharedServer& sharedServer(Server kind, const std::function<void(AudioDaemon&)>& prepare);

}  // namespace hushgate::test
