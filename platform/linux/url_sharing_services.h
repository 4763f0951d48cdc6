#pragma once

#include "platform/sharing_service.h"
#include "platform/workspace.h"

namespace hushgate {

// The desktop shares through addresses: e-mail is composed by the mailto: handler,
// the social networks through their web share pages in the browser. Messages and
// AirDrop have no counterpart here, so those services are absent. Every address is
// opened through the workspace, the same way as any other address the program opens.
class UrlSharingServices final : public SharingServices {
 public:
  explicit UrlSharingServices(Workspace& workspace);
  std::unique_ptr<SharingService> sharingServiceNamed(const std::string& name) override;

 private:
  Workspace& workspace_;
};

}  // namespace hushgate
