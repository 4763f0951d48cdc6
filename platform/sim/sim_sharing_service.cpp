#include "platform/sim/sim_sharing_service.h"

namespace hushgate::sim {

void SimSharingService::setSubject(const std::string& subject) {
  calls_.append("sharing.setSubject");
  record_.subject = subject;
}

void SimSharingService::setRecipients(const std::vector<std::string>& recipients) {
  calls_.append("sharing.setRecipients");
  record_.recipients = recipients;
}

void SimSharingService::performWithItems(const std::vector<SharingItem>& items) {
  calls_.append("sharing.perform " + record_.serviceName);
  record_.items = items;
  ++record_.performCount;
}

}  // namespace hushgate::sim
