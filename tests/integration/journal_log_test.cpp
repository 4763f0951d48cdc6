// Where the program's diagnostics go: to the journal under their logging
// category, only for the categories the QT_LOGGING_RULES of the environment
// turn on, never to the console; a fatal message also reaches standard error.
// The journal itself is stood in for by a recording writer.
#include "platform/linux/journal_log.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/linux/log_categories.h"

namespace hushgate {
namespace {

std::mutex recordedMutex;
std::vector<JournalEntry> recorded;

void record(const JournalEntry& entry) {
  std::lock_guard lock(recordedMutex);
  recorded.push_back(entry);
}

std::vector<JournalEntry> takeRecorded() {
  std::lock_guard lock(recordedMutex);
  return std::exchange(recorded, {});
}

class JournalLogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As for the program, the rules are in the environment from the start.
    setenv("QT_LOGGING_RULES", "hushgate.tray=true\nhushgate.desktop.warning=true\nhushgate.control.warning=true", 1);
    installJournalLogging();
    setJournalWriter(record);
    static int argc = 1;
    static char name[] = "journal_log_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
  }
  void SetUp() override { takeRecorded(); }
};

TEST_F(JournalLogTest, OnlyCategoriesTheRulesTurnOnAreWritten) {
  qCDebug(lcTray) << "tray debug";
  qCWarning(lcAudio) << "audio warning";       // not named by a rule
  qWarning("uncategorised %d", 1);             // Qt's default category
  const QLoggingCategory qtOwn("qt.qpa.xcb");  // one of Qt's own categories
  qCWarning(qtOwn) << "qt's own";
  g_warning("glib %s", "warning");
  g_debug("glib debug");  // hushgate.desktop is on for warnings only

  const auto entries = takeRecorded();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].category, "hushgate.tray");
  EXPECT_EQ(entries[0].message, "tray debug");
  EXPECT_EQ(entries[0].priority, 7);
  EXPECT_EQ(entries[1].category, "hushgate.desktop");
  EXPECT_EQ(entries[1].message, "glib warning");
  EXPECT_EQ(entries[1].priority, 4);
}

TEST_F(JournalLogTest, TextIsDataNotAFormat) {
  qCInfo(lcTray, "%s", "'%s%n' is accessed");
  const auto entries = takeRecorded();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "'%s%n' is accessed");
  EXPECT_EQ(entries[0].priority, 6);
}

// What the logic and the audio backend say, without Qt, from the audio
// thread as well: under its area's category, by the same rules, as text.
TEST_F(JournalLogTest, DiagnosticsWithoutQtGoUnderTheirAreasCategoryFromAnyThread) {
  std::thread([] {
    diagnose(DiagnosticArea::control, DiagnosticLevel::warning, "refused '%s%n'");
    diagnose(DiagnosticArea::control, DiagnosticLevel::info, "on for warnings only");
    diagnose(DiagnosticArea::audio, DiagnosticLevel::warning, "not named by a rule");
    diagnose(DiagnosticArea::tray, DiagnosticLevel::debug, "tray debug");
  }).join();
  const auto entries = takeRecorded();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].category, "hushgate.control");
  EXPECT_EQ(entries[0].message, "refused '%s%n'");
  EXPECT_EQ(entries[0].priority, 4);
  EXPECT_EQ(entries[1].category, "hushgate.tray");
  EXPECT_EQ(entries[1].priority, 7);
}

TEST_F(JournalLogTest, NothingReachesTheConsoleButAFatalMessage) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  qCCritical(lcTray) << "critical, written to the journal";
  qWarning("off");
  g_warning("on for the journal");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(takeRecorded().size(), 2u);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(qFatal("cannot go on: %s", "no display"), "hushgate: default: cannot go on: no display");
  EXPECT_DEATH(g_error("broken %s", "bus"), "hushgate: hushgate.desktop: broken bus");
}

}  // namespace
}  // namespace hushgate
