#pragma once

#include "platform/sharing_service.h"
#include "platform/sim/call_record.h"
#include "platform/sim/sharing_record.h"

namespace hushgate::sim {

// Writes everything it is given into its record, kept by SimSharingServices.
class SimSharingService : public SharingService {
 public:
  SimSharingService(SharingRecord& record, CallRecord& calls) : record_(record), calls_(calls) {}

  void setSubject(const std::string& subject) override;
  void setRecipients(const std::vector<std::string>& recipients) override;
  void performWithItems(const std::vector<SharingItem>& items) override;

 private:
  SharingRecord& record_;
  CallRecord& calls_;
};

}  // namespace hushgate::sim
