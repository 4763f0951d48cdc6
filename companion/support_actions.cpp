#include "app/app_delegate.h"
#include "app/build_settings.h"
#include "companion/companion_texts.h"
#include "companion/workspace_actions.h"
#include "text/text_format.h"

namespace hushgate {
namespace {

// The About text is translated a paragraph at a time, each paragraph (the text
// between blank lines, without its line break) being the key of its
// translation; the breaks between them stay as the file has them.
std::string translatedParagraphs(const std::string& text, const Translator& translator) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    while (stop > start && text[stop - 1] == '\n') --stop;
    const std::string paragraph = text.substr(start, stop - start);
    out += paragraph.empty() ? paragraph : translator.translate(uiText(paragraph.c_str()));
    size_t next = end;
    while (next < text.size() && text[next] == '\n') ++next;
    out.append(text, stop, next - stop);
    start = next;
  }
  return out;
}

}  // namespace

void AppDelegate::about() {
  // A missing or unreadable text still shows the box, with an empty body.
  const std::string body =
      translatedParagraphs(platform_.bundle.resourceText("About", "txt").value_or(""), platform_.translator);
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
  service->setSubject(formatText(tr(companion_texts::kRecommendSubject), {appBundleName()}));
  const std::string text = formatText(tr(companion_texts::kRecommendText), {appBundleName()});
  service->performWithItems({SharingItem{text}, SharingItem{SharingUrl{storeProductPageURL(build::storeItemId)}}});
}

void AppDelegate::RecommendWithCopy() {
  platform_.pasteboard.declareTypes({kStringPboardType});
  platform_.pasteboard.setString(storeProductPageURL(build::storeItemId), kStringPboardType);
}

}  // namespace hushgate
