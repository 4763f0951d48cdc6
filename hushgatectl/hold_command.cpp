/*
 * Carries out the hold command against a running Hushgate and returns the exit status. holdLevel
 * fetches the state once, then either prints the levels held from it or uses it to turn the given
 * name into a UID, which is what the change is sent with. Results go to stdout, errors to stderr.
 */
#include "hushgatectl/hold_command.h"

#include <cstdio>
#include <string>

#include "hushgatectl/microphones.h"
#include "hushgatectl/texts.h"

namespace hushgatectl {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

void printLine(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

int failWith(const std::string& message) {
  std::fprintf(stderr, "hushgatectl: %s\n", message.c_str());
  return kFailed;
}

// The one refusal the user can lift in the settings gets its own text, whatever message came with
// it.
int fail(const Failure& failure) {
  if (failure.levelsNotHeld)
    // TRANSLATORS: "Hold microphone levels" is the setting's name in the menu.
    return failWith(localized("levels are not held: turn on \"Hold microphone levels\" in Hushgate's settings"));
  return failWith(printable(failure.message));
}

// Having nothing to list is an answer, not an error: the status is 0 in each case.
int list(const ControlState& status) {
  if (!status.levelsHeld) {
    printLine(localized("Levels are not held: \"Hold microphone levels\" is off."));
    return kOk;
  }
  bool any = false;
  for (const ControlMicrophone& microphone : status.microphones) {
    // Tests whether there is a level, not its value, so a microphone held at 0% is listed.
    if (!microphone.heldLevel) continue;
    any = true;
    // TRANSLATORS: one line per microphone whose level is held: its name, its
    // UID in parentheses, then the level in percent.
    printLine(fill(localized("%@ (%@): held at %@%"),
                   {printable(microphone.name), printable(microphone.uid), std::to_string(*microphone.heldLevel)}));
  }
  if (!any) printLine(localized("No microphone's level is held."));
  return kOk;
}

}  // namespace

int holdLevel(const HushgateClient& client, const Invocation& invocation) {
  Failure failure;
  const std::optional<ControlState> status = client.status(failure);
  if (!status) return fail(failure);
  // A microphone without a percent goes on below: that is "off", which stops the hold.
  if (invocation.microphone.empty() && !invocation.percent) return list(*status);
  const Resolution resolution = resolveMicrophone(status->microphones, invocation.microphone);
  if (resolution.matches.empty())
    return failWith(fill(localized("no microphone is named or has the UID '%@'"), {printable(invocation.microphone)}));
  // A shared name is never settled by picking one; the matches are printed with their UIDs to
  // choose from.
  if (!resolution.found()) {
    std::string error = fill(localized("'%@' names %@ microphones; give its UID instead:"),
                             {printable(invocation.microphone), std::to_string(resolution.matches.size())});
    for (const ControlMicrophone& microphone : resolution.matches)
      error += "\n  " + printable(microphone.name) + "  " + printable(microphone.uid);
    return failWith(error);
  }
  // An empty percent is passed on as it is and ends the hold.
  return client.setHeldLevel(resolution.matches.front().uid, invocation.percent, failure) ? kOk : fail(failure);
}

}  // namespace hushgatectl
