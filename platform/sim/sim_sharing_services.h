#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>

#include "platform/sharing_service.h"
#include "platform/sim/call_record.h"
#include "platform/sim/sharing_record.h"

namespace hushgate::sim {

// Offers all six services unless a test withdraws some; every service handed
// out gets a record of its own here, in the order they were asked for.
class SimSharingServices : public SharingServices {
 public:
  explicit SimSharingServices(CallRecord& record);

  std::unique_ptr<SharingService> sharingServiceNamed(const std::string& name) override;

  void setOffered(std::set<std::string> names) { offered_ = std::move(names); }
  void withdraw(const std::string& name) { offered_.erase(name); }
  const std::set<std::string>& offered() const { return offered_; }
  // Stable references: records are never moved.
  const std::deque<SharingRecord>& records() const { return records_; }
  const std::deque<std::string>& requests() const { return requests_; }

 private:
  CallRecord& record_;
  std::set<std::string> offered_;
  std::deque<SharingRecord> records_;
  std::deque<std::string> requests_;
};

}  // namespace hushgate::sim
