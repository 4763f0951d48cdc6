#include "platform/sim/call_record.h"

#include <algorithm>

namespace hushgate::sim {

void CallRecord::append(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> CallRecord::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> CallRecord::linesStartingWith(const std::vector<std::string>& prefixes) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& line : lines_) {
    bool match = std::any_of(prefixes.begin(), prefixes.end(),
                             [&](const std::string& prefix) { return line.starts_with(prefix); });
    if (match) result.push_back(line);
  }
  return result;
}

bool CallRecord::contains(const std::string& line) const { return indexOf(line) != npos; }

std::size_t CallRecord::indexOf(const std::string& line) const {
  std::lock_guard lock(mutex_);
  auto found = std::find(lines_.begin(), lines_.end(), line);
  return found == lines_.end() ? npos : static_cast<std::size_t>(found - lines_.begin());
}

std::size_t CallRecord::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void CallRecord::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace hushgate::sim
