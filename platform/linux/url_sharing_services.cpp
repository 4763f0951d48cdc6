#include "platform/linux/url_sharing_services.h"

#include <glib.h>

#include <map>
#include <optional>

namespace hushgate {
namespace {

struct Share {
  std::string subject;
  std::vector<std::string> recipients;
  std::vector<SharingItem> items;
};

using AddressBuilder = std::optional<std::string> (*)(const Share&);

// RFC 3986 percent-encoding of everything but the unreserved characters (and the
// few the caller allows), so no outside text can end a query value or add one.
std::string escaped(const std::string& text, const char* allowed = nullptr) {
  gchar* encoded = g_uri_escape_string(text.c_str(), allowed, FALSE);
  std::string result(encoded);
  g_free(encoded);
  return result;
}

class Query {
 public:
  explicit Query(std::string base) : address_(std::move(base)) {}
  void add(const char* key, const std::string& value) {
    address_ += separator_;
    address_ += key;
    address_ += '=';
    address_ += escaped(value);
    separator_ = '&';
  }
  std::string address() const { return address_; }

 private:
  std::string address_;
  char separator_ = '?';
};

const std::string* textOf(const SharingItem& item) { return std::get_if<std::string>(&item); }
const SharingUrl* urlOf(const SharingItem& item) { return std::get_if<SharingUrl>(&item); }

std::optional<std::string> firstUrl(const Share& share) {
  for (const SharingItem& item : share.items) {
    if (const SharingUrl* url = urlOf(item)) return url->address;
  }
  return std::nullopt;
}

// RFC 6068: recipients in the path, separated by commas; line breaks in the body
// are CRLF. The items make the body, one per line, links as their address.
std::optional<std::string> mailAddress(const Share& share) {
  std::string to;
  for (const std::string& recipient : share.recipients) {
    if (!to.empty()) to += ',';
    to += escaped(recipient, "@");
  }
  Query query("mailto:" + to);
  if (!share.subject.empty()) query.add("subject", share.subject);
  std::string body;
  for (const SharingItem& item : share.items) {
    if (!body.empty()) body += "\r\n";
    const std::string* text = textOf(item);
    body += text != nullptr ? *text : urlOf(item)->address;
  }
  if (!body.empty()) query.add("body", body);
  return query.address();
}

// A post has no subject: the text items make the post, the first link goes in its
// own field and any further link stays in the text.
std::optional<std::string> twitterAddress(const Share& share) {
  std::optional<std::string> link;
  std::string text;
  for (const SharingItem& item : share.items) {
    const SharingUrl* url = urlOf(item);
    if (url != nullptr && !link) {
      link = url->address;
      continue;
    }
    if (!text.empty()) text += ' ';
    text += url != nullptr ? url->address : *textOf(item);
  }
  Query query("https://twitter.com/intent/tweet");
  if (!text.empty()) query.add("text", text);
  if (link) query.add("url", *link);
  return query.address();
}

// These pages share a link and nothing else: without one there is nothing to post.
std::optional<std::string> facebookAddress(const Share& share) {
  const std::optional<std::string> link = firstUrl(share);
  if (!link) return std::nullopt;
  Query query("https://www.facebook.com/sharer/sharer.php");
  query.add("u", *link);
  return query.address();
}

std::optional<std::string> linkedInAddress(const Share& share) {
  const std::optional<std::string> link = firstUrl(share);
  if (!link) return std::nullopt;
  Query query("https://www.linkedin.com/sharing/share-offsite/");
  query.add("url", *link);
  return query.address();
}

class AddressSharingService final : public SharingService {
 public:
  AddressSharingService(Workspace& workspace, AddressBuilder build) : workspace_(workspace), build_(build) {}
  void setSubject(const std::string& subject) override { share_.subject = subject; }
  void setRecipients(const std::vector<std::string>& recipients) override { share_.recipients = recipients; }
  void performWithItems(const std::vector<SharingItem>& items) override {
    share_.items = items;
    // A desktop without a handler for the address leaves the action without effect.
    if (const std::optional<std::string> address = build_(share_)) workspace_.openURL(*address);
  }

 private:
  Workspace& workspace_;
  AddressBuilder build_;
  Share share_;
};

}  // namespace

UrlSharingServices::UrlSharingServices(Workspace& workspace) : workspace_(workspace) {}

std::unique_ptr<SharingService> UrlSharingServices::sharingServiceNamed(const std::string& name) {
  static const std::map<std::string, AddressBuilder> kOffered = {
      {kSharingServiceNameComposeEmail, mailAddress},
      {kSharingServiceNamePostOnTwitter, twitterAddress},
      {kSharingServiceNamePostOnFacebook, facebookAddress},
      {kSharingServiceNamePostOnLinkedIn, linkedInAddress},
  };
  const auto offered = kOffered.find(name);
  if (offered == kOffered.end()) return nullptr;
  return std::make_unique<AddressSharingService>(workspace_, offered->second);
}

}  // namespace hushgate
