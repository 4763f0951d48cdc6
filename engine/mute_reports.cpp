/*
 * Collects both kinds of report in one batch under one mutex, with one flag that take() resets.
 */
#include "engine/mute_reports.h"

namespace hushgate {

bool MuteReports::changed(AudioObjectID device) { return add(device, false); }

bool MuteReports::remuted(AudioObjectID device) { return add(device, true); }

bool MuteReports::add(AudioObjectID device, bool remuted) {
  std::lock_guard guard(lock_);
  if (remuted)
    ++pending_.remuted[device];
  else
    pending_.changed.insert(device);
  // Read before the flag is set: of three reports between takes, only the first returns true.
  const bool first = !waiting_;
  waiting_ = true;
  return first;
}

MuteReports::Batch MuteReports::take() {
  std::lock_guard guard(lock_);
  Batch taken;
  std::swap(taken, pending_);
  waiting_ = false;
  return taken;
}

}  // namespace hushgate
