#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/build_settings.h"
#include "companion/workspace_actions.h"
#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

const std::string kProductPage = "macappstore://" + build::storeHost + "/app/id" + build::storeItemId + "?mt=12";

class SupportActionsTest : public AppFixture {
 protected:
  void SetUp() override { start(); }
};

TEST_F(SupportActionsTest, ContactUsAddressesTheSupportMailWithCompanyNameAndVersion) {
  struct Case {
    std::optional<std::string> name, version;
    std::string subject;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "Halv Hushgate V2.0"},
      {"Quiet %@", "3.1b", "Halv Quiet %@ V3.1b"},
  };
  for (const Case& c : cases) {
    if (c.name) sim.bundle().setInfoValue("CFBundleName", c.name);
    if (c.version) sim.bundle().setInfoValue("CFBundleShortVersionString", c.version);
    const std::size_t before = sim.sharing().records().size();
    perform("ContactUs");
    ASSERT_EQ(sim.sharing().records().size(), before + 1);
    const sim::SharingRecord& mail = sim.sharing().records().back();
    EXPECT_EQ(mail.serviceName, kSharingServiceNameComposeEmail);
    EXPECT_EQ(mail.subject, c.subject);
    EXPECT_EQ(mail.recipients, std::vector<std::string>{build::supportAddress});
    EXPECT_TRUE(mail.items.empty());
    EXPECT_EQ(mail.performCount, 1);
  }
}

TEST_F(SupportActionsTest, RateAppOpensTheReviewPageOfTheProgramsOwnItem) {
  perform("RateApp");
  EXPECT_EQ(sim.workspace().openedURLs(),
            std::vector<std::string>{"macappstore://" + build::reviewHost +
                                     "/WebObjects/MZUserPublishing.woa/wa/addUserReview?id=" + build::storeItemId +
                                     "&displayable-kind=30"});
}

TEST_F(SupportActionsTest, GetShutterpostOpensTheCompanionsProductPage) {
  perform("GetShutterpost");
  EXPECT_EQ(sim.workspace().openedURLs(), std::vector<std::string>{"macappstore://" + build::storeHost + "/app/id" +
                                                                   build::companionStoreItemId + "?mt=12"});
}

TEST_F(SupportActionsTest, OpenURLStringEscapesWhatMayNotStandInAnAddress) {
  struct Case {
    std::string address;
    std::optional<std::string> opened;  // none: nothing is opened
  };
  const Case cases[] = {
      {"macappstore://h/a b", "macappstore://h/a%20b"},
      {"macappstore://h/100%", "macappstore://h/100%25"},
      {"macappstore://h/%20", "macappstore://h/%2520"},
      // Reserved characters of addresses stay as they are.
      {"macappstore://u@h:1/p;q?id=1&k=v+w,x=$!*'()~_.-", "macappstore://u@h:1/p;q?id=1&k=v+w,x=$!*'()~_.-"},
      {"a\"b<c>d[e\\f]g^h`i{j|k}l#m\tn", "a%22b%3Cc%3Ed%5Be%5Cf%5Dg%5Eh%60i%7Bj%7Ck%7Dl%23m%09n"},
      // ASCII cannot carry these: there is no address to open.
      {"macappstore://h/caf\xC3\xA9", std::nullopt},
      {"macappstore://h/\xE2\x80\x94", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t before = sim.workspace().openedURLs().size();
    const bool opened = openURLString(sim.platform().workspace, c.address);
    EXPECT_EQ(opened, c.opened.has_value()) << c.address;
    if (c.opened) {
      ASSERT_EQ(sim.workspace().openedURLs().size(), before + 1) << c.address;
      EXPECT_EQ(sim.workspace().openedURLs().back(), *c.opened);
    } else {
      EXPECT_EQ(sim.workspace().openedURLs().size(), before) << c.address;
    }
  }
  sim.workspace().setOpenURLResult(false);
  EXPECT_FALSE(openURLString(sim.platform().workspace, "macappstore://h/p"));
}

TEST_F(SupportActionsTest, RecommendSharesTextAndProductPageThroughEachService) {
  struct Case {
    const char* action;
    const std::string& service;
  };
  const Case cases[] = {
      {"RecommendWithEmail", kSharingServiceNameComposeEmail},
      {"RecommendWithMessage", kSharingServiceNameComposeMessage},
      {"RecommendWithFacebook", kSharingServiceNamePostOnFacebook},
      {"RecommendWithTwitter", kSharingServiceNamePostOnTwitter},
      {"RecommendWithAirDrop", kSharingServiceNameSendViaAirDrop},
      {"RecommendWithLinkedIn", kSharingServiceNamePostOnLinkedIn},
  };
  const std::vector<SharingItem> items = {SharingItem{std::string("Hushgate in the Mac AppStore")},
                                          SharingItem{SharingUrl{kProductPage}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const std::size_t before = sim.sharing().records().size();
    perform(c.action);
    ASSERT_EQ(sim.sharing().records().size(), before + 1);
    const sim::SharingRecord& shared = sim.sharing().records().back();
    EXPECT_EQ(shared.serviceName, c.service);
    EXPECT_EQ(shared.subject, "Check out Hushgate ");
    EXPECT_TRUE(shared.recipients.empty());
    EXPECT_EQ(shared.items, items);
    EXPECT_EQ(shared.performCount, 1);

    // A service the desktop does not offer: nothing happens.
    sim.sharing().withdraw(c.service);
    perform(c.action);
    EXPECT_EQ(sim.sharing().records().size(), before + 1);
    EXPECT_EQ(sim.sharing().requests().back(), c.service);
  }
  EXPECT_TRUE(sim.workspace().openedURLs().empty());
  EXPECT_EQ(sim.notifications().delivered().size(), 1u);
}

TEST_F(SupportActionsTest, CopyLeavesOnlyTheProductPageOnThePasteboard) {
  sim.platform().pasteboard.declareTypes({"public.html", kStringPboardType});
  sim.platform().pasteboard.setString("<b>old</b>", "public.html");
  sim.platform().pasteboard.setString("old", kStringPboardType);
  perform("RecommendWithCopy");
  EXPECT_EQ(sim.pasteboard().declaredTypes(), std::vector<std::string>{kStringPboardType});
  EXPECT_EQ(sim.pasteboard().contents(), (std::map<std::string, std::string>{{kStringPboardType, kProductPage}}));
}

TEST_F(SupportActionsTest, AboutShowsTheBodyInALargerReadOnlyTextView) {
  struct Case {
    std::optional<std::string> resource;  // none: missing or unreadable
    std::string body;
  };
  const Case cases[] = {
      {sim::SimBundle::kDefaultAboutText, sim::SimBundle::kDefaultAboutText},
      {"Made by Halv.\n100% %@ %s %n", "Made by Halv.\n100% %@ %s %n"},
      // The box still shows, with an empty body.
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    sim.bundle().setResource("About.txt", c.resource);
    const std::size_t before = sim.alerts().alerts().size();
    perform("about");
    ASSERT_EQ(sim.alerts().alerts().size(), before + 1);
    const Alert& alert = sim.alerts().alerts().back();
    EXPECT_EQ(alert.messageText, "Halv - Hushgate V2.0");
    EXPECT_EQ(alert.informativeText, "");
    ASSERT_TRUE(alert.accessoryView.has_value());
    const TextView& view = *alert.accessoryView;
    EXPECT_EQ(view.text, c.body);
    EXPECT_EQ((std::vector<double>{view.x, view.y, view.width, view.height}), (std::vector<double>{0, 0, 800, 15}));
    EXPECT_DOUBLE_EQ(view.fontSize, 1.5 * sim::SimAlertPresenter::kSystemFontSize);
    EXPECT_FALSE(view.editable);
    EXPECT_FALSE(view.drawsBackground);
  }
  sim.bundle().setInfoValue("CFBundleName", "Quiet");
  sim.bundle().setInfoValue("CFBundleShortVersionString", "3.1");
  perform("about");
  EXPECT_EQ(sim.alerts().alerts().back().messageText, "Halv - Quiet V3.1");
}

}  // namespace
}  // namespace hushgate::test
