// The Qt pasteboard on the X server of the test session, read back by another
// client (xclip) the way a paste into another program reads it.
#include "platform/linux/qt_pasteboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace hushgate {
namespace {

constexpr char kLink[] = "macappstore://apps.example/app/id123?mt=12";

std::unique_ptr<QGuiApplication> gApp;

class XcbApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/test-session.sh";
    // xclip reads the X11 clipboard, so the program must own that one.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "qt_pasteboard_test";
    static char* argv[] = {name, nullptr};
    gApp = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { gApp.reset(); }
};

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new XcbApplication);

// Runs the process while this program's event loop goes on serving the clipboard
// it owns; a reader would otherwise wait on us forever.
bool finishes(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return true;
  QEventLoop loop;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(10000);
  loop.exec();
  if (process.state() == QProcess::NotRunning) return true;
  process.kill();
  process.waitForFinished();
  return false;
}

struct Paste {
  bool ok = false;
  std::string text;
};

Paste pasted(const char* target = "UTF8_STRING") {
  QProcess reader;
  reader.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
  if (!reader.waitForStarted() || !finishes(reader)) return {};
  const QByteArray out = reader.readAllStandardOutput();
  return {reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0, out.toStdString()};
}

// Another program's clipboard content, held by an xclip in the foreground until
// someone else takes the clipboard. Like a desktop's event loop, this program's
// has seen the change before it goes on: Qt stamps its own claims with the last
// server time it saw, and the server ignores a claim older than the current one.
class ForeignOwner {
 public:
  ForeignOwner(const char* type, const QByteArray& content) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &loop, [&](QClipboard::Mode mode) {
      if (mode == QClipboard::Clipboard) {
        seen_ = true;
        loop.quit();
      }
    });
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    owner_.start("xclip", {"-quiet", "-i", "-selection", "clipboard", "-t", type});
    owner_.waitForStarted();
    owner_.write(content);
    owner_.closeWriteChannel();
    guard.start(10000);
    loop.exec();
  }
  ~ForeignOwner() {
    if (owner_.state() != QProcess::NotRunning) {
      owner_.kill();
      owner_.waitForFinished();
    }
  }
  bool seenByQt() const { return seen_; }
  bool gone() { return finishes(owner_); }

 private:
  QProcess owner_;
  bool seen_ = false;
};

bool offers(const char* target) {
  const Paste targets = pasted("TARGETS");
  return targets.ok && ("\n" + targets.text).find(std::string("\n") + target + "\n") != std::string::npos;
}

TEST(QtPasteboard, AfterCopyHoldsExactlyTheLinkAndNothingOfBefore) {
  ForeignOwner before("text/html", "<b>held before</b>");
  ASSERT_TRUE(before.seenByQt());
  ASSERT_TRUE(offers("text/html"));

  QtPasteboard pasteboard;
  pasteboard.declareTypes({kStringPboardType});
  ASSERT_TRUE(pasteboard.setString(kLink, kStringPboardType));

  EXPECT_TRUE(before.gone()) << "the previous owner still holds the clipboard";
  const Paste paste = pasted();
  EXPECT_TRUE(paste.ok);
  EXPECT_EQ(paste.text, kLink);
  EXPECT_FALSE(offers("text/html"));
}

class QtPasteboardText : public ::testing::TestWithParam<std::string> {};

TEST_P(QtPasteboardText, IsPastedByteForByte) {
  QtPasteboard pasteboard;
  pasteboard.declareTypes({kStringPboardType});
  ASSERT_TRUE(pasteboard.setString(GetParam(), kStringPboardType));
  const Paste paste = pasted();
  EXPECT_TRUE(paste.ok);
  EXPECT_EQ(paste.text, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Texts, QtPasteboardText,
                         ::testing::Values(std::string(kLink), "%s%n %@ Grüße ✓", "two\nlines\n", " padded "));

TEST(QtPasteboard, DeclaringTypesAloneLeavesNothingToPaste) {
  ForeignOwner before("UTF8_STRING", "held before");
  ASSERT_TRUE(before.seenByQt());
  ASSERT_TRUE(offers("UTF8_STRING"));

  QtPasteboard pasteboard;
  pasteboard.declareTypes({kStringPboardType});

  EXPECT_TRUE(before.gone());
  const Paste paste = pasted();
  EXPECT_FALSE(paste.ok && !paste.text.empty()) << "still pastes: " << paste.text;
}

TEST(QtPasteboard, RefusesATypeThatWasNotDeclaredAndKeepsWhatItHolds) {
  QtPasteboard pasteboard;
  EXPECT_FALSE(pasteboard.setString("before any declaration", kStringPboardType));
  pasteboard.declareTypes({kStringPboardType});
  ASSERT_TRUE(pasteboard.setString("kept", kStringPboardType));
  EXPECT_FALSE(pasteboard.setString("other", "public.png"));
  EXPECT_EQ(pasted().text, "kept");
}

}  // namespace
}  // namespace hushgate
