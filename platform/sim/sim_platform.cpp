#include "platform/sim/sim_platform.h"

namespace hushgate::sim {

SimPlatform::SimPlatform()
    : hostClock_(clock_, calls_),
      runLoop_(clock_, calls_),
      application_(calls_),
      statusBar_(calls_),
      bundle_(calls_),
      notifications_(calls_),
      defaults_(calls_, runLoop_),
      hotKeys_(calls_),
      distributedCenter_(calls_),
      workspace_(calls_),
      sharing_(calls_),
      pasteboard_(calls_),
      alerts_(calls_),
      dateFormatters_(clock_, calls_),
      loginItems_(calls_),
      control_(clock_),
      audio_(calls_),
      platform_{audio_,         runLoop_,    application_, statusBar_,         bundle_,
                notifications_, defaults_,   hotKeys_,     distributedCenter_, workspace_,
                sharing_,       pasteboard_, alerts_,      dateFormatters_,    hostClock_,
                loginItems_,    control_,    translator_,  pushToTalkGuard_} {
  runLoop_.setBeforeRunHook([this] { audio_.waitForListenersIdle(); });
  application_.setTerminateHook([this] { runLoop_.stop(); });
}

SimPlatform::~SimPlatform() = default;

}  // namespace hushgate::sim
