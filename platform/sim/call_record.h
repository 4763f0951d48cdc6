#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace hushgate::sim {

// One shared, append-only record of the contract calls the logic makes on the
// simulated platform, so a test can check start-up and quit as one sequence.
// Test-driver calls (setMute, press, post, advanceTo ...) are not recorded.
//
// Every line is "<service>.<call>" followed by its arguments, separated by single
// spaces:
//   audio.get <object> <selector>[ <scope> <element>]
//   audio.getSize <object> <selector>[ <scope> <element>]
//   audio.set <object> <selector>[ <scope> <element>] <value>
//   audio.addListener <object> <selector>[ <scope> <element>]
//       the scope and element are written only when they differ from the
//       selector's usual address (input scope, element 0; global scope for
//       'dev#' and 'gone'): "audio.get 100 volm inpt 1", "audio.getSize 100 stm# outp 0".
//       Values: u32 in decimal, f32 with %g, strings as they are.
//   runLoop.performAfterDelay | runLoop.cancelPerforms | runLoop.sleepForTimeInterval <seconds %g>
//       (performOnMainThread is not recorded: it comes from the audio thread at a
//       moment no test can pin down; SimRunLoop counts it instead)
//   application.run | application.terminate
//   statusBar.statusItemWithLength <length %g>
//   statusItem.setImage <image name | none> | statusItem.setToolTip <text>
//   statusItem.setHighlightMode <0|1> | statusItem.setMenu
//   bundle.infoValue <key> | bundle.resourceText <name>.<ext> | bundle.imageNamed <name>
//   notifications.setDelegate | notifications.deliver <title>
//   defaults.get <key> | defaults.set <key>
//   defaults.getDeviceUnlocked <uid> | defaults.setDeviceUnlocked <uid> <0|1>
//   hotKeys.register <keyCode> <modifiers as 0x%x> | hotKeys.installHandler
//   distributed.addObserver <name> | distributed.removeObserver
//   workspace.urlForApplication <id> | workspace.runningApplications
//   workspace.launch <id> | workspace.openURL <address>
//   sharing.serviceNamed <name> | sharing.setSubject | sharing.setRecipients
//   sharing.perform <name>
//   pasteboard.declareTypes | pasteboard.setString <type>
//   alerts.systemFontSize | alerts.runModal
//   dateFormatters.make | dateFormatter.setDateStyle <n> | dateFormatter.setTimeStyle <n>
//   dateFormatter.stringFromCurrentDate
//   hostClock.timebaseInfo | hostClock.absoluteTime
//   loginItems.set <id> <0|1>
// Plain getters of what the logic itself set on an object (StatusItem::image,
// StatusItem::menu, DateFormatter::dateStyle/timeStyle) are not recorded.
class CallRecord {
 public:
  void append(std::string line);
  std::vector<std::string> lines() const;
  // The lines that start with any of the prefixes, in order.
  std::vector<std::string> linesStartingWith(const std::vector<std::string>& prefixes) const;
  bool contains(const std::string& line) const;
  // Position of the first line equal to `line`, or npos.
  std::size_t indexOf(const std::string& line) const;
  std::size_t size() const;
  void clear();

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace hushgate::sim
