/*
 * Runs the app against simulated user defaults whose saves or first read are made to fail, and
 * checks what the user is told. In the save tests an action changes a setting, the save fails, and
 * the notifications gathered since a mark are compared. The mark is set after start-up, so
 * start-up's own announcements stay out of the counts. A failure is told once and becomes news
 * again only after a save has succeeded.
 */
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/app_fixture.h"

namespace hushgate::test {
namespace {

const std::string kNotSaved = "Hushgate could not save its settings";
const std::string kFile = sim::SimUserDefaults::kFilePath;

class SettingsStorage : public AppFixture {
 protected:
  std::vector<std::string> titlesOf(const std::vector<UserNotification>& notifications) {
    std::vector<std::string> titles;
    for (const UserNotification& notification : notifications) titles.push_back(notification.title);
    return titles;
  }
  // Picks out the save retries by their requested delay of exactly 60.0 seconds, since the status
  // icon's tick waits in the same run loop. Each comparison is a bool and adds 1 or 0.
  int retriesPending() {
    int pending = 0;
    for (const auto& request : sim.runLoop().pendingDelayed()) pending += request.delay == 60.0;
    return pending;
  }
};

TEST_F(SettingsStorage, AFailedSaveIsToldOnceRetriedEachMinuteAndSilentOnceItSaves) {
  start();
  markAnnouncements();
  sim.defaults().failSaves("No space left on device");
  perform("soundOff");

  const std::vector<UserNotification> told = notificationsSinceMark();
  ASSERT_EQ(titlesOf(told), std::vector<std::string>{kNotSaved});
  EXPECT_EQ(told[0].informativeText, "No space left on device (" + kFile + ")");
  EXPECT_FALSE(told[0].soundName);
  EXPECT_EQ(logSinceMark(), (std::vector<LoggedEvent>{{kNotSaved, delegate->images().statusAlertImage}}));
  EXPECT_TRUE(sim.defaults().hasUnsavedChanges());
  EXPECT_EQ(retriesPending(), 1);

  // Another change tries again at once; each minute tries again; neither is told.
  int failed = sim.defaults().failedSaves();
  perform("autolockOff");
  EXPECT_EQ(sim.defaults().failedSaves(), failed + 1);
  failed = sim.defaults().failedSaves();
  // One pending request after each minute shows that a failed retry asks for the next one, and
  // that the extra attempt above started no second chain, which would add two failures a minute.
  for (int minute = 1; minute <= 3; ++minute) {
    sim.runLoop().advanceBy(60.0);
    EXPECT_EQ(sim.defaults().failedSaves(), failed + minute);
    EXPECT_EQ(retriesPending(), 1);
  }
  EXPECT_EQ(notificationsSinceMark().size(), 1u);

  // Space again: the next try saves, and nothing more is said or tried.
  sim.defaults().failSaves(std::nullopt);
  sim.runLoop().advanceBy(60.0);
  EXPECT_FALSE(sim.defaults().hasUnsavedChanges());
  EXPECT_EQ(sim.defaults().savesAfterFailure(), 1);
  EXPECT_EQ(retriesPending(), 0);
  perform("soundOn");
  EXPECT_EQ(notificationsSinceMark().size(), 1u);
  EXPECT_EQ(logSinceMark().size(), 1u);

  // A new failure is news again.
  sim.defaults().failSaves("Read-only file system");
  perform("soundOff");
  const std::vector<UserNotification> again = notificationsSinceMark();
  // The mark has not moved since the top of the test, so the first notification is still listed
  // ahead of the new one.
  ASSERT_EQ(titlesOf(again), (std::vector<std::string>{kNotSaved, kNotSaved}));
  EXPECT_EQ(again[1].informativeText, "Read-only file system (" + kFile + ")");
}

TEST_F(SettingsStorage, AFailureAtQuitHasNobodyToTell) {
  start();
  sim.defaults().failSaves("No space left on device");
  markAnnouncements();
  perform("stop");
  sim.defaults().synchronize();
  for (const std::string& title : titlesOf(notificationsSinceMark())) EXPECT_NE(title, kNotSaved);
  // Proves that a save did fail, without which the silence checked above would mean nothing.
  EXPECT_GT(sim.defaults().failedSaves(), 0);
}

TEST_F(SettingsStorage, AFileThatCannotBeReadAtStartIsToldWithTheConsoleText) {
  // Must come before start(), which is when the settings are read.
  sim.defaults().presetReadTrouble({kFile, "it is not a regular file"});
  start();
  std::vector<UserNotification> told;
  for (const auto& delivered : sim.notifications().delivered())
    if (delivered.notification.title == "Hushgate could not read its settings") told.push_back(delivered.notification);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].informativeText,
            "Hushgate: the settings file " + kFile +
                " cannot be read right now (it is not a regular file); this run keeps its settings in memory and "
                "leaves the file as it is");
  EXPECT_EQ(logEntry(0), "Hushgate could not read its settings");
}

}  // namespace
}  // namespace hushgate::test
