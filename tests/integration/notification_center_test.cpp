// The freedesktop notification centre against a real notification server:
// dunst on a private session bus, with a monitor connection recording every
// message on that bus so the Notify calls are checked exactly as they travel.
//
// The bus is this test's own, not the session's: its configuration lists no
// service directories, so nothing is started by bus activation and "no
// notification server" really means none.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QImage>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/freedesktop_notification_center.h"

// Runs the notification centre against a private dbus-daemon and a dunst that tests start and
// stop, and compares the Notify calls seen on the wire with what was delivered. One global Session
// owns the temporary directory, the bus, the Qt application and dunst. It must publish the bus
// address in the environment before Qt first asks for the session bus. The fixture then opens a
// fresh BusMonitor per test, before it builds the centre under test. A test delivers a
// notification, takes the Notify call from the monitor's record, decodes it and, where the answer
// matters, looks up the reply by its serial.
extern char** environ;

namespace hushgate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a wait for the bus or the daemon may take before the test gives
// up; a limit for a hung daemon, not a measure of speed.
constexpr auto kPatience = 20s;

// A daemon this test starts and ends by its PID.
class Child {
 public:
  // A stdoutFd of zero or more becomes the child's standard output, while -1 sends it to the log
  // with standard error. The strings are taken by value because the pointer arrays below point
  // into them, so they must live until posix_spawnp returns.
  Child(std::vector<std::string> argv, std::vector<std::string> environment, int stdoutFd, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    } else {
      // Standard output and standard error open the same log separately. O_APPEND keeps them from
      // overwriting each other, and lets a daemon started again later add to the earlier log.
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Both arrays end in a null pointer, which is how posix_spawnp finds their length. The program
    // name is searched for on PATH.
    std::vector<char*> args, env;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Tells whether the spawn succeeded and stop() has not run since. It looks at the stored PID and
  // does not ask the system about the process.
  bool running() const { return pid_ > 0; }
  void stop() {
    // Makes a second stop() harmless, such as the one from the destructor, and covers a failed
    // spawn. Without it kill would get -1, which signals every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The waitpid before this has reaped the child, so its number may be reused by the system and
    // must not be signalled again.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Copies the current environment, leaves out variables named in the overrides and appends the new
// values. It reads environ at the time of the call, so a DBUS_SESSION_BUS_ADDRESS set earlier with
// setenv reaches the child.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item = *entry;
    bool replaced = false;
    // The equals sign is part of the comparison so that only whole names match: an override of
    // HOME drops "HOME=/root" but keeps "HOMEPAGE=x".
    for (const auto& [name, value] : overrides) replaced = replaced || item.starts_with(name + "=");
    if (!replaced) result.push_back(item);
  }
  for (const auto& [name, value] : overrides) result.push_back(name + "=" + value);
  return result;
}

// Polls until the condition holds, or returns false after kPatience. The condition is tested
// before the clock, so one that already holds returns at once without a sleep.
template <typename Condition>
bool waitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Qt delivers queued D-Bus work through the event loop, and no other loop runs while a test
    // waits here.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Every message on the bus, as a monitor connection (BecomeMonitor) sees it.
class BusMonitor {
 public:
  // Connects and then asks the bus to turn the connection into a monitor. On failure the reason
  // goes into problem_ and monitoring_ stays false; the fixture checks problem() before it goes
  // on.
  explicit BusMonitor(const std::string& address) {
    GError* error = nullptr;
    connection_ =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      problem_ = error->message;
      g_error_free(error);
      return;
    }
    // Installed before BecomeMonitor is called, so the filter is in place when the first monitored
    // message arrives. Until monitoring_ is set it lets replies through, which the synchronous
    // call below needs to finish.
    g_dbus_connection_add_filter(connection_, &BusMonitor::filter, this, nullptr);
    // An empty list of match rules asks for all messages. The array holds just the null that ends
    // it, as the ^as format expects.
    const gchar* everything[] = {nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", everything, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      problem_ = error->message;
      g_error_free(error);
      return;
    }
    g_variant_unref(reply);
    // The filter reads this flag on GDBus's worker thread, hence the lock.
    std::lock_guard lock(mutex_);
    monitoring_ = true;
  }
  ~BusMonitor() {
    // The connection is null when connecting failed, in which case there is nothing to close.
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    // Drops the references the filter kept, so pointers obtained from next() or replyTo() must not
    // be used after the monitor is gone.
    for (GDBusMessage* message : seen_) g_object_unref(message);
  }
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  const std::string& problem() const { return problem_; }

  // The first message after the ones already returned by this function that
  // matches; nullptr when none arrives. The monitor keeps the reference.
  GDBusMessage* next(const std::function<bool(GDBusMessage*)>& matches) {
    // The cursor moves past messages that do not match as well, so they are not offered to a later
    // next(). With a signal, Notify A and Notify B recorded, the first call for a Notify returns A
    // with the cursor at 2, and the second returns B.
    GDBusMessage* found = nullptr;
    waitUntil([&] {
      std::lock_guard lock(mutex_);
      for (; cursor_ < seen_.size(); ++cursor_) {
        if (matches(seen_[cursor_])) {
          // The increment steps past the match, so the next call starts after it.
          found = seen_[cursor_++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The reply or error to a call, wherever the cursor stands.
  GDBusMessage* replyTo(GDBusMessage* call) {
    // A serial is unique only within the connection that sent the call, so the reply is matched on
    // two things: its reply serial and its destination, which must be the caller's unique bus
    // name.
    const std::string caller = g_dbus_message_get_sender(call);
    const guint32 serial = g_dbus_message_get_serial(call);
    GDBusMessage* found = nullptr;
    waitUntil([&] {
      std::lock_guard lock(mutex_);
      // Searches from the first message on purpose: next() may already have moved the cursor past
      // the reply while looking for something else.
      for (GDBusMessage* message : seen_) {
        const auto type = g_dbus_message_get_message_type(message);
        const char* destination = g_dbus_message_get_destination(message);
        // Errors count as answers too, so a test can check a failed call; the caller has to look
        // at the message type.
        if ((type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) &&
            g_dbus_message_get_reply_serial(message) == serial && destination != nullptr && caller == destination) {
          found = message;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  // Runs on GDBus's worker thread. Monitored method calls are never handed
  // on: GDBus would answer them, and a monitor that sends is disconnected.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<BusMonitor*>(data);
    // Outgoing messages, such as the BecomeMonitor call itself, must be passed on or they would
    // not be sent.
    if (!incoming) return message;
    std::lock_guard lock(self->mutex_);
    if (self->monitoring_) {
      // The filter owns the message it is given. Keeping it here and returning null moves that
      // reference into seen_, and the destructor releases it.
      self->seen_.push_back(message);
      return nullptr;
    }
    // Before monitoring starts, replies and signals pass through, but a method call is dropped.
    // Nothing else will release it, so its reference is given up here.
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  GDBusConnection* connection_ = nullptr;
  std::string problem_;
  std::mutex mutex_;
  // Guarded by mutex_, as are seen_ and cursor_, because the filter and the test run on different
  // threads.
  bool monitoring_ = false;
  std::deque<GDBusMessage*> seen_;
  size_t cursor_ = 0;
};

bool isNotify(GDBusMessage* message) {
  return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
         g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Notifications") == 0 &&
         g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0;
}

// The Notify arguments, decoded from the message body.
struct NotifyArguments {
  std::string signature;
  std::string appName, appIcon, summary, body;
  guint32 replacesId = 99;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // name -> value printed as GVariant text ("true", "'name'")
  gint32 expireTimeout = 0;
};

// Returns the defaults when the message has no body. When the body has another type, the signature
// is filled in as well, so a failed comparison shows what was really sent.
NotifyArguments decodeNotify(GDBusMessage* message) {
  NotifyArguments args;
  GVariant* body = g_dbus_message_get_body(message);
  if (body == nullptr) return args;
  args.signature = g_variant_get_type_string(body);
  if (args.signature != "(susssasa{sv}i)") return args;
  const gchar *appName, *appIcon, *summary, *text;
  GVariantIter *actions, *hints;
  // With & in the format the strings point into the message body and are not freed; they are
  // copied into the struct below. The two iterators are allocated here and are freed at the end.
  g_variant_get(body, "(&su&s&s&sasa{sv}i)", &appName, &args.replacesId, &appIcon, &summary, &text, &actions, &hints,
                &args.expireTimeout);
  args.appName = appName;
  args.appIcon = appIcon;
  args.summary = summary;
  args.body = text;
  const gchar* action;
  while (g_variant_iter_next(actions, "&s", &action)) args.actions.emplace_back(action);
  const gchar* key;
  GVariant* value;
  // The key is borrowed from the message, but each value comes as a new reference and is released
  // in the loop.
  while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
    // Printing with type annotation keeps types apart: a boolean gives true, a string 'true' in
    // quotes and an unsigned integer uint32 1, so a hint sent with the wrong type fails the
    // comparison.
    gchar* printed = g_variant_print(value, TRUE);
    args.hints[key] = printed;
    g_free(printed);
    g_variant_unref(value);
  }
  g_variant_iter_free(actions);
  g_variant_iter_free(hints);
  return args;
}

// Shared by all tests in the program. The bus and the Qt application live for the whole run, while
// dunst is started and stopped as each test needs, so a test must set up the server state it
// relies on.
class Session : public testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/hushgate-notify-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/test-session.sh: dunst needs an X server";

    const fs::path config = dir_ / "bus.conf";
    // The policy lets connections own any name, which dunst needs to take
    // org.freedesktop.Notifications. The temporary stream is closed at the end of this statement,
    // so the file is complete before the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                          << (dir_ / "bus").string()
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the children. The copy that Child
    // makes on standard output does not carry the flag, so dbus-daemon can still write its address
    // there.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string(), "--print-address=1"},
        environmentWith({}), pipeFds[1], (dir_ / "bus.log").string());
    ::close(pipeFds[1]);
    std::string address;
    // The address ends at the newline. The parent's write end is closed by now, so a daemon that
    // exits without printing gives end of file, and the loop ends with an empty address rather
    // than blocking.
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') address.push_back(c);
    ::close(pipeFds[0]);
    ASSERT_TRUE(bus_->running() && !address.empty()) << "dbus-daemon did not start";
    // Exported before the first use of QDBusConnection::sessionBus(), which reads the variable
    // when it connects. Dunst gets the same address through environmentWith.
    address_ = address;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);

    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must outlast SetUp.
    static int argc = 1;
    static char name[] = "notification_center_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }

  void TearDown() override {
    // Order matters: stopping dunst asks the bus whether the name is gone and runs Qt events, so
    // it needs both the application and the bus. The directory holds the socket and the logs and
    // goes last.
    stopDunst();
    app_.reset();
    bus_.reset();
    fs::remove_all(dir_);
  }

  // Asks the bus afresh on each call, which makes it fit to be polled by waitUntil.
  static bool serverPresent() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications");
  }

  // `markup`: dunst's markup setting ("full" announces body-markup, "no" does not); empty for its default.
  void startDunst(const std::string& markup = {}) {
    // A dunst that is already running is kept and `markup` is then ignored. A test that depends on
    // the setting has to call stopDunst() first.
    if (dunst_) return;
    const fs::path config = dir_ / "config" / "dunst" / "dunstrc";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "[global]\n    monitor = 0\n" << (markup.empty() ? "" : "    markup = " + markup + "\n");
    // HOME and XDG_CONFIG_HOME point into the temporary directory, so dunst reads the dunstrc just
    // written and not the user's own.
    dunst_ = std::make_unique<Child>(
        std::vector<std::string>{"dunst"},
        environmentWith({{"HOME", dir_.string()}, {"XDG_CONFIG_HOME", (dir_ / "config").string()}}), -1,
        (dir_ / "dunst.log").string());
    ASSERT_TRUE(dunst_->running()) << "dunst did not start";
    // A started process is not yet a server: a notification sent before dunst owns the name would
    // find nobody to answer it.
    ASSERT_TRUE(waitUntil(serverPresent)) << "dunst never took its name";
  }

  void stopDunst() {
    if (!dunst_) return;
    // Ends the process and reaps it, but the bus notices the closed connection in its own time.
    // The wait that follows keeps the next step from seeing the old owner.
    dunst_.reset();
    waitUntil([] { return !serverPresent(); });
  }

  const std::string& address() const { return address_; }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::string address_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> dunst_;
  std::unique_ptr<QCoreApplication> app_;
};
// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so this pointer is only borrowed.
Session* const session = static_cast<Session*>(testing::AddGlobalTestEnvironment(new Session));

class RecordingDelegate : public UserNotificationCenterDelegate {
 public:
  bool shouldPresentNotification(const UserNotification& notification) override {
    // Recorded before the answer is given, so refused notifications appear in the list too.
    asked.push_back(notification);
    return answer;
  }
  bool answer = true;
  std::vector<UserNotification> asked;
};

// Where recordQtMessage stores its text; null means messages are dropped. It is a global because a
// Qt message handler is a plain function and cannot carry state.
std::vector<std::string>* qtMessages = nullptr;
void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (qtMessages != nullptr) qtMessages->push_back(text.toStdString());
}

class NotificationCenterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Connected before the centre exists, so nothing the centre sends can be missed. A new monitor
    // per test also starts with an empty record and the cursor at 0.
    monitor_ = std::make_unique<BusMonitor>(session->address());
    ASSERT_EQ(monitor_->problem(), "");
    // The folder name has a space on purpose, so that the icon's URL shows whether the path was
    // escaped.
    iconPath_ = (session->dir() / "icon dir" / "hushgate.png").string();
    fs::create_directories(fs::path(iconPath_).parent_path());
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(0xffcc2200u);
    ASSERT_TRUE(icon.save(QString::fromStdString(iconPath_), "PNG"));
    center_ = std::make_unique<FreedesktopNotificationCenter>("Hushgate", iconPath_);
    center_->setDelegate(&delegate_);
  }

  GDBusMessage* nextNotify() { return monitor_->next(isNotify); }

  std::unique_ptr<BusMonitor> monitor_;
  std::string iconPath_;
  RecordingDelegate delegate_;
  // Declared after delegate_, whose address it was given, so it is destroyed first.
  std::unique_ptr<FreedesktopNotificationCenter> center_;
};

// Dunst's history, which holds every notification once it is closed.
std::vector<QVariantMap> closeAllAndReadHistory() {
  auto call = [](const char* member) {
    return QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.dunstproject.cmd0", member));
  };
  // Closing comes first because open banners are not in the history yet. Both calls block until
  // dunst has answered, so the list read next includes them.
  call("NotificationCloseAll");
  const QDBusMessage reply = call("NotificationListHistory");
  std::vector<QVariantMap> entries;
  // An error reply gives an empty list, which a caller sees as the notification not being found.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return entries;
  const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QVariantMap entry;
    list >> entry;
    entries.push_back(entry);
  }
  list.endArray();
  return entries;
}

TEST_F(NotificationCenterTest, ANotificationReachesTheServerWithTheHintsForItsSound) {
  session->startDunst();
  // The unique name behind the well-known one. Replies carry the unique name as their sender, so
  // this is what the sender is compared with below.
  const std::string owner =
      QDBusConnection::sessionBus().interface()->serviceOwner("org.freedesktop.Notifications").value().toStdString();

  struct Case {
    const char* title;
    bool sound;
    std::map<std::string, std::string> hints;
  } const cases[] = {
      {"'Blue Mic' is accessed", true, {{"sound-name", "'message-new-instant'"}}},
      {"All microphones are locked", false, {{"suppress-sound", "true"}}},
      // Device names are data: markup, format directives and any script pass unchanged.
      {"'<b>%s%n &amp; %@</b>' was denied access.", true, {{"sound-name", "'message-new-instant'"}}},
      {"'Mikrofon \xE2\x80\x93 \xC3\x84\xE9\xBA\xA6' is off", false, {{"suppress-sound", "true"}}},
  };
  // Every banner names the desktop entry it belongs to and is about a device.
  const std::map<std::string, std::string> alwaysHinted = {{"desktop-entry", "'hushgate'"}, {"category", "'device'"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    UserNotification notification{c.title, "Hushgate", std::nullopt};
    if (c.sound) notification.soundName = kUserNotificationDefaultSoundName;
    center_->deliverNotification(notification);

    GDBusMessage* call = nextNotify();
    ASSERT_NE(call, nullptr) << "no Notify on the bus";
    EXPECT_STREQ(g_dbus_message_get_destination(call), "org.freedesktop.Notifications");
    EXPECT_STREQ(g_dbus_message_get_path(call), "/org/freedesktop/Notifications");
    const NotifyArguments args = decodeNotify(call);
    ASSERT_EQ(args.signature, "(susssasa{sv}i)");
    EXPECT_EQ(args.appName, "Hushgate");
    EXPECT_EQ(args.replacesId, 0u);
    // The icon goes out as a file URL; the space in its folder's name is escaped.
    EXPECT_EQ(args.appIcon, "file://" + session->dir().string() + "/icon%20dir/hushgate.png");
    EXPECT_EQ(args.summary, c.title);
    EXPECT_EQ(args.body, "Hushgate");
    EXPECT_TRUE(args.actions.empty());
    std::map<std::string, std::string> hints = c.hints;
    // The whole map is compared, so an extra hint fails as surely as a missing one. The first case
    // expects three: sound-name, desktop-entry and category.
    hints.insert(alwaysHinted.begin(), alwaysHinted.end());
    EXPECT_EQ(args.hints, hints);
    EXPECT_EQ(args.expireTimeout, -1);

    GDBusMessage* reply = monitor_->replyTo(call);
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(g_dbus_message_get_message_type(reply), G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
        << g_dbus_message_get_error_name(reply);
    EXPECT_EQ(g_dbus_message_get_sender(reply), owner) << "answered by someone other than the server";
    guint32 id = 0;
    g_variant_get(g_dbus_message_get_body(reply), "(u)", &id);
    EXPECT_GT(id, 0u);

    // The server itself shows what it was given: its history holds the banner.
    const auto history = closeAllAndReadHistory();
    // The history also holds banners from earlier cases and tests, so the entry is picked by the
    // id the server returned for this very call.
    const auto entry = std::find_if(history.begin(), history.end(),
                                    [&](const QVariantMap& e) { return e.value("id").toUInt() == id; });
    ASSERT_NE(entry, history.end()) << "dunst does not know notification " << id;
    EXPECT_EQ(entry->value("summary").toString().toStdString(), c.title);
    EXPECT_EQ(entry->value("body").toString().toStdString(), "Hushgate");
    EXPECT_EQ(entry->value("appname").toString().toStdString(), "Hushgate");
    EXPECT_EQ(entry->value("icon_path").toString().toStdString(), iconPath_);
  }
  // The delegate belongs to this test alone, so four cases mean four questions, in the order of
  // delivery.
  ASSERT_EQ(delegate_.asked.size(), std::size(cases));
  EXPECT_EQ(delegate_.asked[0].title, cases[0].title);
  EXPECT_EQ(delegate_.asked[0].soundName, kUserNotificationDefaultSoundName);
  EXPECT_EQ(delegate_.asked[1].soundName, std::nullopt);
}

// A body that carries outside text (a caller run from a file named with
// markup) shows as its characters: escaped for a server that reads markup,
// as it is for one that does not. The summary is plain text for both.
TEST_F(NotificationCenterTest, ABodyIsEscapedOnlyWhereTheServerReadsMarkup) {
  // The same text is sent each time and `body` is what must arrive: <i> becomes &lt;i&gt; and &
  // becomes &amp; under "full". The third case repeats the first after a "no" server, so a centre
  // that held on to the previous server's answer would fail.
  struct Case {
    const char* markup;
    const char* body;
  } const cases[] = {
      {"full", "Asked for by /tmp/gd&lt;i&gt;x&amp;y (pid 1925)"},
      {"no", "Asked for by /tmp/gd<i>x&y (pid 1925)"},
      {"full", "Asked for by /tmp/gd&lt;i&gt;x&amp;y (pid 1925)"},
  };
  // An earlier test may have left dunst running with its default setting, and startDunst would
  // then keep it.
  session->stopDunst();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    session->startDunst(c.markup);
    center_->deliverNotification(
        {"'<b>Desk</b> & co' Unlocked", "Asked for by /tmp/gd<i>x&y (pid 1925)", std::nullopt});
    GDBusMessage* call = nextNotify();
    ASSERT_NE(call, nullptr) << "no Notify on the bus";
    const NotifyArguments args = decodeNotify(call);
    EXPECT_EQ(args.summary, "'<b>Desk</b> & co' Unlocked");
    EXPECT_EQ(args.body, c.body);
    // Another server takes the name next: it is asked anew.
    session->stopDunst();
  }
}

TEST_F(NotificationCenterTest, AThemeIconGoesByNameAndNoEntryMeansNoHint) {
  session->startDunst();
  // The icon is a bare name rather than a path, so it must go out unchanged and not as a file URL.
  // This centre has no delegate set, so the test also shows that delivery works without one.
  FreedesktopNotificationCenter themed("Hushgate", "hushgate", "");
  themed.deliverNotification({"All microphones are locked", "Hushgate", std::nullopt});
  GDBusMessage* call = nextNotify();
  ASSERT_NE(call, nullptr);
  const NotifyArguments args = decodeNotify(call);
  EXPECT_EQ(args.appIcon, "hushgate");
  EXPECT_EQ(args.hints.count("desktop-entry"), 0u);
  EXPECT_EQ(args.hints.at("category"), "'device'");
}

TEST_F(NotificationCenterTest, ANotificationTheDelegateRefusesNeverLeaves) {
  session->startDunst();
  delegate_.answer = false;
  center_->deliverNotification({"refused", "Hushgate", std::nullopt});
  delegate_.answer = true;
  // A second, accepted notification gives the monitor something to find. Waiting for the refused
  // one to stay away would take the full 20 seconds of kPatience.
  center_->deliverNotification({"presented", "Hushgate", std::nullopt});
  GDBusMessage* call = nextNotify();
  ASSERT_NE(call, nullptr);
  // Messages of one connection arrive in order: had the first gone out, it would be here first.
  EXPECT_EQ(decodeNotify(call).summary, "presented");
  ASSERT_EQ(delegate_.asked.size(), 2u);
  EXPECT_EQ(delegate_.asked[0].title, "refused");
}

TEST_F(NotificationCenterTest, WithNoServerOnTheBusTheCallFailsQuietly) {
  session->stopDunst();
  ASSERT_FALSE(Session::serverPresent());
  std::vector<std::string> messages;
  qtMessages = &messages;
  // Failing quietly is measured here by what Qt logs: while this handler is installed, a warning
  // about the failed call ends up in `messages`.
  const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);

  center_->deliverNotification({"'Blue Mic' is accessed", "Hushgate", kUserNotificationDefaultSoundName});
  GDBusMessage* call = nextNotify();
  ASSERT_NE(call, nullptr) << "the call should still go out";
  EXPECT_EQ(decodeNotify(call).hints.at("sound-name"), "'message-new-instant'");
  GDBusMessage* reply = monitor_->replyTo(call);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(g_dbus_message_get_message_type(reply), G_DBUS_MESSAGE_TYPE_ERROR);
  // With no owner for the name and no way to start one, the bus itself answers the call with this
  // error.
  EXPECT_STREQ(g_dbus_message_get_error_name(reply), "org.freedesktop.DBus.Error.ServiceUnknown");
  // A round trip on the same connection: the error before it has been handled by now.
  QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.DBus");
  // Runs what the error reply may have queued on this thread, so that a warning from it is
  // recorded before the old handler returns.
  QCoreApplication::processEvents();
  qInstallMessageHandler(previous);
  qtMessages = nullptr;
  EXPECT_TRUE(messages.empty()) << messages.front();

  // The centre is not spoilt by the failure: once a server appears, banners arrive.
  session->startDunst();
  // Uses the same centre object that has just failed, not a new one, since recovery is what is
  // being tested.
  center_->deliverNotification({"All microphones are locked", "Hushgate", std::nullopt});
  GDBusMessage* later = nextNotify();
  ASSERT_NE(later, nullptr);
  GDBusMessage* laterReply = monitor_->replyTo(later);
  ASSERT_NE(laterReply, nullptr);
  EXPECT_EQ(g_dbus_message_get_message_type(laterReply), G_DBUS_MESSAGE_TYPE_METHOD_RETURN);
}

}  // namespace
}  // namespace hushgate
