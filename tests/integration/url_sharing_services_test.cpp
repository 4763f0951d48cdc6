// The sharing services through the real GIO workspace: on a private XDG desktop
// whose mailto: and https: handler records the address it is given, each service
// must deliver its share address with the subject, text and link intact.
#include "platform/linux/url_sharing_services.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <thread>

#include "platform/linux/gio_workspace.h"
#include "tests/integration/support/private_xdg_desktop.h"

namespace fs = std::filesystem;

namespace hushgate {
namespace {

constexpr char kLink[] = "macappstore://apps.example/app/id123?mt=12";
constexpr char kRecommendText[] = "Hushgate in the Mac AppStore";

test::PrivateXdgDesktop gDesktop;
const fs::path& gRoot = gDesktop.root();

// GIO caches the XDG directories at its first use: all is in place before that.
class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gDesktop.setUp("url-sharing")); }
  void TearDown() override { gDesktop.tearDown(); }
};

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

// The address handed to the handler by the one run since the last call.
std::string recordedAddress() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(gRoot / "records")) {
      if (entry.path().extension() != ".txt") continue;
      std::ifstream in(entry.path());
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      fs::remove(entry.path());
      EXPECT_EQ(lines.size(), 1u) << "the handler takes exactly one address";
      return lines.empty() ? std::string() : lines.front();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "<the handler never ran>";
}

std::string unescaped(const std::string& text) {
  gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
  std::string result = plain != nullptr ? plain : "<not a valid escape>";
  g_free(plain);
  return result;
}

// An address taken apart the way its receiver reads it: the part before the
// query as it stands (for mailto: the recipients) and each query field, decoded.
struct Address {
  std::string target;
  std::multimap<std::string, std::string> fields;
};

Address parsed(const std::string& address) {
  Address result;
  const size_t query = address.find('?');
  result.target = address.substr(0, query);
  if (query == std::string::npos) return result;
  std::string rest = address.substr(query + 1);
  EXPECT_EQ(rest.find('#'), std::string::npos) << "a fragment would cut the query short";
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find('&', start), rest.size());
    const std::string field = rest.substr(start, end - start);
    const size_t equals = field.find('=');
    result.fields.emplace(field.substr(0, equals),
                          equals == std::string::npos ? "" : unescaped(field.substr(equals + 1)));
    start = end + 1;
  }
  return result;
}

struct ShareCase {
  const char* name;
  std::string service;
  std::string subject;
  std::vector<std::string> recipients;
  std::vector<SharingItem> items;
  std::string target;
  std::multimap<std::string, std::string> fields;
};

void PrintTo(const ShareCase& share, std::ostream* out) { *out << share.name; }

class UrlSharingReachesTheHandler : public ::testing::TestWithParam<ShareCase> {};

TEST_P(UrlSharingReachesTheHandler, WithEveryFieldIntact) {
  ASSERT_TRUE(fs::is_empty(gRoot / "records"));
  GioWorkspace workspace;
  UrlSharingServices services(workspace);
  auto service = services.sharingServiceNamed(GetParam().service);
  ASSERT_NE(service, nullptr);
  if (!GetParam().subject.empty()) service->setSubject(GetParam().subject);
  if (!GetParam().recipients.empty()) service->setRecipients(GetParam().recipients);
  service->performWithItems(GetParam().items);

  const Address address = parsed(recordedAddress());
  EXPECT_EQ(address.target, GetParam().target);
  EXPECT_EQ(address.fields, GetParam().fields);
}

const std::vector<SharingItem> kRecommendItems = {std::string(kRecommendText), SharingUrl{kLink}};
// Text that would end a field, start a fragment or mean something to a shell.
const std::string kAwkward = "Tom & Jerry ?subject=x#top %41 $(touch pwned) `id` \"'; Grüße\nnext line";

INSTANTIATE_TEST_SUITE_P(Services, UrlSharingReachesTheHandler,
                         ::testing::Values(ShareCase{"RecommendByEmail",
                                                     kSharingServiceNameComposeEmail,
                                                     "Check out Hushgate ",
                                                     {},
                                                     kRecommendItems,
                                                     "mailto:",
                                                     {{"subject", "Check out Hushgate "},
                                                      {"body", std::string(kRecommendText) + "\r\n" + kLink}}},
                                           ShareCase{"ContactUs",
                                                     kSharingServiceNameComposeEmail,
                                                     "Halv Hushgate V2.0",
                                                     {"support@example.com"},
                                                     {},
                                                     "mailto:support@example.com",
                                                     {{"subject", "Halv Hushgate V2.0"}}},
                                           ShareCase{"AwkwardMail",
                                                     kSharingServiceNameComposeEmail,
                                                     kAwkward,
                                                     {"first@example.com", "a,b?c&d@example.com"},
                                                     {kAwkward, SharingUrl{kAwkward}},
                                                     "mailto:first@example.com,a%2Cb%3Fc%26d@example.com",
                                                     {{"subject", kAwkward}, {"body", kAwkward + "\r\n" + kAwkward}}},
                                           ShareCase{"Twitter",
                                                     kSharingServiceNamePostOnTwitter,
                                                     "Check out Hushgate ",
                                                     {},
                                                     kRecommendItems,
                                                     "https://twitter.com/intent/tweet",
                                                     {{"text", kRecommendText}, {"url", kLink}}},
                                           ShareCase{"AwkwardTwitter",
                                                     kSharingServiceNamePostOnTwitter,
                                                     "",
                                                     {},
                                                     {kAwkward, SharingUrl{kAwkward}},
                                                     "https://twitter.com/intent/tweet",
                                                     {{"text", kAwkward}, {"url", kAwkward}}},
                                           ShareCase{"Facebook",
                                                     kSharingServiceNamePostOnFacebook,
                                                     "Check out Hushgate ",
                                                     {},
                                                     kRecommendItems,
                                                     "https://www.facebook.com/sharer/sharer.php",
                                                     {{"u", kLink}}},
                                           ShareCase{"LinkedIn",
                                                     kSharingServiceNamePostOnLinkedIn,
                                                     "Check out Hushgate ",
                                                     {},
                                                     kRecommendItems,
                                                     "https://www.linkedin.com/sharing/share-offsite/",
                                                     {{"url", kLink}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UrlSharingServices, OffersNoServiceTheDesktopLacks) {
  GioWorkspace workspace;
  UrlSharingServices services(workspace);
  for (const std::string& name : {kSharingServiceNameComposeMessage, kSharingServiceNameSendViaAirDrop,
                                  std::string("no-such-service"), std::string()}) {
    EXPECT_EQ(services.sharingServiceNamed(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace hushgate
