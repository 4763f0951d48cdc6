#include "platform/sim/sim_sharing_services.h"

#include "platform/sim/sim_sharing_service.h"

namespace hushgate::sim {

SimSharingServices::SimSharingServices(CallRecord& record)
    : record_(record), offered_{kSharingServiceNameComposeEmail,   kSharingServiceNameComposeMessage,
                                kSharingServiceNamePostOnFacebook, kSharingServiceNamePostOnTwitter,
                                kSharingServiceNameSendViaAirDrop, kSharingServiceNamePostOnLinkedIn} {}

std::unique_ptr<SharingService> SimSharingServices::sharingServiceNamed(const std::string& name) {
  record_.append("sharing.serviceNamed " + name);
  requests_.push_back(name);
  if (offered_.count(name) == 0) return nullptr;
  records_.push_back(SharingRecord{name, std::nullopt, {}, {}, 0});
  return std::make_unique<SimSharingService>(records_.back(), record_);
}

}  // namespace hushgate::sim
