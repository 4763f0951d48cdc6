#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/sim/call_record.h"

namespace hushgate::sim {

// Like the system pasteboard, a string is taken only for a type declared since
// the last clear.
class SimPasteboard : public Pasteboard {
 public:
  explicit SimPasteboard(CallRecord& record) : record_(record) {}

  void declareTypes(const std::vector<std::string>& types) override;
  bool setString(const std::string& text, const std::string& type) override;

  const std::vector<std::string>& declaredTypes() const { return declaredTypes_; }
  const std::map<std::string, std::string>& contents() const { return contents_; }
  int declareCount() const { return declareCount_; }

 private:
  CallRecord& record_;
  std::vector<std::string> declaredTypes_;
  std::map<std::string, std::string> contents_;
  int declareCount_ = 0;
};

}  // namespace hushgate::sim
