// The program in another language: every text the user sees comes from the
// catalog, the English is the key, and a device's name is filled in as data.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "app/build_settings.h"
#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

// The English texts of the catalogs' template, as the sources give them.
std::vector<std::string> templateTexts() {
  std::ifstream file(std::string(HUSHGATE_SOURCE_DIR) + "/po/hushgate.pot");
  std::vector<std::string> texts;
  std::string line;
  std::string* open = nullptr;
  auto unquote = [](const std::string& quoted) {
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
      if (quoted[i] == '\\' && i + 2 < quoted.size()) {
        const char next = quoted[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
      } else {
        out += quoted[i];
      }
    }
    return out;
  };
  while (std::getline(file, line)) {
    if (line.rfind("msgid \"", 0) == 0) {
      texts.push_back(unquote(line.substr(6)));
      open = &texts.back();
    } else if (!line.empty() && line.front() == '"' && open != nullptr) {
      *open += unquote(line);
    } else {
      open = nullptr;
    }
  }
  texts.erase(std::remove(texts.begin(), texts.end(), std::string{}), texts.end());
  return texts;
}

// Every template text wrapped in ⟦ ⟧, so a text that reaches the user without
// the catalog (or is missing from the template) shows up bare.
std::map<std::string, std::string> bracketCatalog() {
  std::map<std::string, std::string> catalog;
  for (const std::string& text : templateTexts()) catalog[text] = "⟦" + text + "⟧";
  return catalog;
}

bool bracketed(const std::string& text) {
  return text.rfind("⟦", 0) == 0 && text.size() >= 6 && text.compare(text.size() - 3, 3, "⟧") == 0;
}

class Translation : public AppFixture {
 protected:
  // The visible titles of a menu and its submenus, in order.
  static void visibleTitles(const Menu& menu, std::vector<std::string>& titles) {
    for (int i = 0; i < menu.numberOfItems(); ++i) {
      const MenuItem* item = menu.itemAtIndex(i);
      if (item->isHidden() || item->isSeparatorItem()) continue;
      if (!item->title().empty()) titles.push_back(item->title());
      if (item->submenu() != nullptr) visibleTitles(*item->submenu(), titles);
    }
  }
  std::vector<std::string> openMenu() {
    delegate->menuWillOpen(*delegate->statusMenu());
    std::vector<std::string> titles;
    visibleTitles(*delegate->statusMenu(), titles);
    delegate->menuDidClose(*delegate->statusMenu());
    return titles;
  }
  std::vector<std::string> logRows() {
    std::vector<std::string> rows;
    for (int i = 0; i < LogCapacity; ++i) {
      const MenuItem* row = delegate->statusMenu()->itemWithTag(logRowTagBase + i);
      if (row != nullptr && !row->isHidden()) rows.push_back(row->title());
    }
    return rows;
  }
};

TEST_F(Translation, EveryTextTheUserSeesComesFromTheCatalog) {
  const std::map<std::string, std::string> catalog = bracketCatalog();
  ASSERT_FALSE(catalog.empty()) << "no template at " << HUSHGATE_SOURCE_DIR << "/po/hushgate.pot";
  sim.translator().setCatalog(catalog);
  // A first start, so the About box shows too.
  sim.defaults().erase("DataVersion");
  const AudioObjectID named = addMicrophone("uid-a", "%s%n");
  addMicrophone("uid-b", "Desk %@", false);
  sim::SimAudioDevice lineIn;
  lineIn.uid = "uid-c";
  lineIn.name = "Line In";
  lineIn.muteBehaviour = sim::MuteBehaviour::Missing;
  sim.audio().addDevice(lineIn);
  start();

  // What is data, and names that are the same in every language.
  const std::set<std::string> untranslated = {"%s%n",     "Desk %@", "Line In", "Hushgate", "Shutterpost",
                                              "FaceBook", "Twitter", "AirDrop", "LinkedIn"};
  std::vector<std::string> shown = openMenu();
  perform("lockOffAll");
  perform("lockOnAll");
  perform("lockOff_00");
  sim.audio().startStream(named, {"Recorder", 41, "arecord"});
  settle();
  // The tool tip names who uses the microphone, in the user's language.
  EXPECT_NE(sim.statusBar().item()->toolTip().find("⟦%s%n — in use by Recorder⟧"), std::string::npos)
      << sim.statusBar().item()->toolTip();
  sim.clock().advance(60.0);
  perform("lockOn__00");
  sim.audio().setMute(named, 0);
  settle();
  perform("about");
  for (auto running : {std::vector<std::optional<std::string>>{}, {build::companionBundleIdentifier}}) {
    sim.workspace().install(build::companionBundleIdentifier, "file:///usr/share/applications/shutterpost.desktop");
    sim.workspace().setRunning(running);
    for (const std::string& title : openMenu()) shown.push_back(title);
  }
  sim.workspace().uninstall(build::companionBundleIdentifier);
  for (const std::string& title : openMenu()) shown.push_back(title);

  for (const std::string& title : shown) {
    if (untranslated.count(title) != 0) continue;
    // A log row: the entry, then its time stamp with today's date as "Today".
    if (const auto dash = title.rfind(" - "); dash != std::string::npos && title.find("⟦Today⟧") != std::string::npos) {
      EXPECT_TRUE(bracketed(title.substr(0, dash))) << title;
      continue;
    }
    EXPECT_TRUE(bracketed(title)) << "shown without the catalog: " << title;
  }
  const std::vector<std::string> titles = notificationTitles();
  ASSERT_FALSE(titles.empty());
  for (const std::string& title : titles) EXPECT_TRUE(bracketed(title)) << title;
  EXPECT_NE(std::find(titles.begin(), titles.end(), "⟦'%s%n' was denied access.⟧"), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "⟦'%s%n' is accessed⟧"), titles.end());

  ASSERT_FALSE(sim.alerts().alerts().empty());
  const Alert& about = sim.alerts().alerts().back();
  ASSERT_TRUE(about.accessoryView.has_value());
  // The sim's About text is one paragraph, and not one of the template's.
  EXPECT_EQ(about.accessoryView->text, sim::SimBundle::kDefaultAboutText);
}

TEST_F(Translation, ATranslationPlacesTheNameWhereItsLanguageWantsIt) {
  sim.translator().setCatalog({{"'%@' Locked", "%@: gesperrt"},
                               {"'%@' Unlocked", "%@: freigegeben"},
                               {"Lock '%@'", "»%@« sperren"},
                               {"Unlock '%@'", "»%@« freigeben"},
                               {"'%@' was denied access.", "Zugriff auf »%@« verweigert."},
                               {"Today", "Heute"}});
  // A name with every kind of format sign in it.
  const AudioObjectID mic = addMicrophone("uid-a", "%@ %s%n");
  start();
  EXPECT_EQ(delegate->items().lockAllItem->title(), "»%@ %s%n« sperren");
  EXPECT_EQ(delegate->items().unlockAllItem->title(), "»%@ %s%n« freigeben");
  markAnnouncements();
  perform("lockOffAll");
  perform("lockOnAll");
  sim.audio().setMute(mic, 0);
  settle();
  EXPECT_EQ(logTextsSinceMark(), (std::vector<std::string>{"%@ %s%n: freigegeben", "%@ %s%n: gesperrt",
                                                           "Zugriff auf »%@ %s%n« verweigert."}));
  EXPECT_EQ(notificationTitlesSinceMark(), (std::vector<std::string>{"Zugriff auf »%@ %s%n« verweigert."}));
  // Stored as shown, with the date; the row says "Heute" for today's date.
  EXPECT_EQ(delegate->eventLog().logTexts[0], "Zugriff auf »%@ %s%n« verweigert. - 12/18/26, 10:00:00 AM");
  EXPECT_EQ(logRows().front(), "Zugriff auf »%@ %s%n« verweigert. - Heute, 10:00:00 AM");
}

TEST_F(Translation, TheAboutTextIsTranslatedParagraphByParagraph) {
  sim.bundle().setResource("About.txt", "First %@ paragraph.\n\nSecond one.\n\n\nThird, kept in English.\n");
  sim.translator().setCatalog({{"First %@ paragraph.", "Erster %@ Absatz."}, {"Second one.", "Zweiter."}});
  start();
  perform("about");
  ASSERT_TRUE(sim.alerts().alerts().back().accessoryView.has_value());
  EXPECT_EQ(sim.alerts().alerts().back().accessoryView->text,
            "Erster %@ Absatz.\n\nZweiter.\n\n\nThird, kept in English.\n");
}

}  // namespace
}  // namespace hushgate::test
