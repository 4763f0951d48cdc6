#include "app/app_delegate.h"
#include "app/build_settings.h"
#include "app/text_format.h"
#include "companion/workspace_actions.h"

namespace hushgate {

void AppDelegate::about() {
  // A missing or unreadable text still shows the box, with an empty body.
  const std::string body = platform_.bundle.resourceText("About", "txt").value_or("");
  const std::string title = formatText("Halv - %@ V%@", {appBundleName(), appShortVersion()});
  platform_.alerts.runModal(makeAboutAlert(title, body, platform_.alerts.systemFontSize()));
}

void AppDelegate::ContactUs() {
  auto service = platform_.sharing.sharingServiceNamed(kSharingServiceNameComposeEmail);
  if (!service) return;
  service->setSubject(formatText("%@ %@ V%@", {build::companyName, appBundleName(), appShortVersion()}));
  service->setRecipients({build::supportAddress});
  service->performWithItems({});
}

void AppDelegate::RateApp() {
  const std::string address =
      "macappstore://" + build::reviewHost +
      formatText("/WebObjects/MZUserPublishing.woa/wa/addUserReview?id=%@&displayable-kind=30", {build::storeItemId});
  openURLString(platform_.workspace, address);
}

void AppDelegate::RecommendWith(const std::string& serviceName) {
  auto service = platform_.sharing.sharingServiceNamed(serviceName);
  if (!service) return;
  service->setSubject(formatText("Check out %@ ", {appBundleName()}));
  const std::string text = formatText("%@ in the Mac AppStore", {appBundleName()});
  service->performWithItems({SharingItem{text}, SharingItem{SharingUrl{storeProductPageURL(build::storeItemId)}}});
}

void AppDelegate::RecommendWithCopy() {
  platform_.pasteboard.declareTypes({kStringPboardType});
  platform_.pasteboard.setString(storeProductPageURL(build::storeItemId), kStringPboardType);
}

}  // namespace hushgate
