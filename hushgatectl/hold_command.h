#pragma once

#include "hushgatectl/command_line.h"
#include "hushgatectl/hushgate_client.h"

namespace hushgatectl {

// hushgatectl hold: sets a microphone's level and holds it, stops holding it,
// or lists the levels held. The exit status as for lock.
int holdLevel(const HushgateClient& client, const Invocation& invocation);

}  // namespace hushgatectl
