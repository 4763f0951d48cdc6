#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace hushgate {

inline const std::string kSharingServiceNameComposeEmail = "compose-email";
inline const std::string kSharingServiceNameComposeMessage = "compose-message";
inline const std::string kSharingServiceNamePostOnFacebook = "post-on-facebook";
inline const std::string kSharingServiceNamePostOnTwitter = "post-on-twitter";
inline const std::string kSharingServiceNameSendViaAirDrop = "send-via-airdrop";
inline const std::string kSharingServiceNamePostOnLinkedIn = "post-on-linkedin";

struct SharingUrl {
  std::string address;
  friend bool operator==(const SharingUrl&, const SharingUrl&) = default;
};
using SharingItem = std::variant<std::string, SharingUrl>;

class SharingService {
 public:
  virtual ~SharingService() = default;
  virtual void setSubject(const std::string& subject) = 0;
  virtual void setRecipients(const std::vector<std::string>& recipients) = 0;
  virtual void performWithItems(const std::vector<SharingItem>& items) = 0;
};

class SharingServices {
 public:
  virtual ~SharingServices() = default;
  // None for a service the desktop does not offer.
  virtual std::unique_ptr<SharingService> sharingServiceNamed(const std::string& name) = 0;
};

}  // namespace hushgate
