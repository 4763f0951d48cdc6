/*
 * Builds and parses the records. The writers return a whole record as one string, while feed()
 * carries an unfinished field or record over to the next call and changes the held sources only
 * when a record ends.
 */
#include "hold_guardian/hold_messages.h"

namespace hushgate::guardian {
namespace {

constexpr std::string_view kHold = "hold";
constexpr std::string_view kEnd = "end";

void appendField(std::string& message, std::string_view field) {
  message.append(field);
  message.push_back('\0');
}

}  // namespace

std::string holdMessage(const std::vector<std::string>& sources) {
  std::string message;
  appendField(message, kHold);
  for (const std::string& source : sources) {
    // An empty name would end the record early, and a NUL inside one would split it into two
    // fields.
    if (!source.empty() && source.find('\0') == std::string::npos) appendField(message, source);
  }
  appendField(message, "");
  return message;
}

std::string endMessage() {
  std::string message;
  appendField(message, kEnd);
  appendField(message, "");
  return message;
}

bool HoldMessageReader::feed(std::string_view bytes) {
  if (broken_) return false;
  for (char c : bytes) {
    if (c != '\0') {
      partial_.push_back(c);
      continue;
    }
    if (!partial_.empty() || fields_.empty()) {
      if (partial_.empty()) {
        broken_ = true;  // a record with no kind
        return false;
      }
      fields_.push_back(std::move(partial_));
      // A moved-from string has no specified content, so it is emptied before the next field.
      partial_.clear();
      continue;
    }
    // An empty field ends the record.
    if (fields_[0] == kHold) {
      // Replaces the earlier list: "hold", "a", "b" leaves a and b held, and "hold" alone leaves
      // none.
      held_.assign(fields_.begin() + 1, fields_.end());
    } else if (fields_[0] == kEnd && fields_.size() == 1) {
      held_.clear();
    } else {
      broken_ = true;
      return false;
    }
    fields_.clear();
  }
  return true;
}

}  // namespace hushgate::guardian
