#include "alerts/event_log.h"

#include <vector>

#include "alerts/announcement_texts.h"
#include "app/app_delegate.h"
#include "text/text_format.h"

namespace hushgate {
namespace {

std::string eventKey(int slot) { return "Log event " + std::to_string(slot); }
std::string imageKey(int slot) { return "Log image " + std::to_string(slot); }

}  // namespace

void AppDelegate::initLog() {
  // Entries announced before the stored log was read (the first discovery pass
  // can already report a microphone in use) stay on top of the loaded ones.
  std::vector<std::pair<std::string, const Image*>> early;
  for (int i = 0; i < LogCapacity; ++i) {
    const auto slot = static_cast<size_t>(i);
    if (log_.logTexts[slot].empty()) break;
    early.emplace_back(log_.logTexts[slot], log_.logImages[slot]);
  }

  for (int i = 0; i < LogCapacity; ++i) {
    const auto slot = static_cast<size_t>(i);
    const std::optional<std::string> kind = platform_.defaults.stringForKey(imageKey(i));
    if (!kind) {
      log_.logTexts[slot] = "";
      log_.logImages[slot] = nullptr;
      continue;
    }
    if (isEqual(kind, "alert"))
      log_.logImages[slot] = images_.statusAlertImage;
    else if (isEqual(kind, "lock"))
      log_.logImages[slot] = images_.statusLockImage;
    else if (isEqual(kind, "unlock"))
      log_.logImages[slot] = images_.statusOpenImage;
    else
      log_.logImages[slot] = nullptr;
    // A kind without a text loads as an empty, hidden row.
    log_.logTexts[slot] = platform_.defaults.stringForKey(eventKey(i)).value_or("");
  }

  if (!early.empty()) {
    for (int k = LogCapacity - 1; k >= static_cast<int>(early.size()); --k) {
      log_.logTexts[static_cast<size_t>(k)] = log_.logTexts[static_cast<size_t>(k) - early.size()];
      log_.logImages[static_cast<size_t>(k)] = log_.logImages[static_cast<size_t>(k) - early.size()];
    }
    for (size_t k = 0; k < early.size(); ++k) {
      log_.logTexts[k] = early[k].first;
      log_.logImages[k] = early[k].second;
    }
  }
  log_.loaded = true;
  if (!early.empty()) saveLog();
  syncLog();
}

void AppDelegate::saveLog() {
  if (!log_.loaded) return;
  for (int i = 0; i < LogCapacity; ++i) {
    const auto slot = static_cast<size_t>(i);
    const Image* image = log_.logImages[slot];
    std::string kind;
    if (image == images_.statusAlertImage && image != nullptr)
      kind = "alert";
    else if (image == images_.statusLockImage && image != nullptr)
      kind = "lock";
    else if (image == images_.statusOpenImage && image != nullptr)
      kind = "unlock";
    platform_.defaults.setString(eventKey(i), log_.logTexts[slot]);
    platform_.defaults.setString(imageKey(i), kind);
  }
}

void AppDelegate::syncLog() {
  const std::string today = logDayFormatter_->stringFromCurrentDate();
  const std::string todayText = tr(announcement_texts::kToday);
  for (int i = 0; i < LogCapacity; ++i) {
    MenuItem* row = statusItem_->menu()->itemWithTag(logRowTagBase + i);
    if (row == nullptr) continue;
    const auto slot = static_cast<size_t>(i);
    const std::string title = replaceAll(log_.logTexts[slot], today, todayText);
    row->setTitle(title);
    row->setHidden(title.empty());
    row->setImage(log_.logImages[slot]);
  }
}

void AppDelegate::syncDayLog() {
  const std::string today = logDayFormatter_->stringFromCurrentDate();
  if (isEqual(today, log_.lastLogDay)) return;
  log_.lastLogDay = today;
  syncLog();
}

}  // namespace hushgate
