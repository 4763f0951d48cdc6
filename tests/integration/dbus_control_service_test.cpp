// The control interface on a real session bus (a private dbus-daemon): it
// exports exactly the interface kept in the repository, hands method calls to
// the logic on the main thread, answers an unknown UID with its error, and
// tells clients of changed properties and of accesses.
#include "platform/linux/dbus_control_service.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace hushgate {
namespace {

class RecordingRequests : public ControlRequests {
 public:
  void lockAll(bool lock, const ControlCaller& caller, ControlReply reply) override {
    record(lock ? "lockAll" : "unlockAll", caller);
    reply(lock || !screenLocked ? ControlAnswer::Done : ControlAnswer::ScreenLocked);
  }
  void setLocked(const std::string& uid, bool locked, const ControlCaller& caller, ControlReply reply) override {
    record("setLocked " + uid + (locked ? " 1" : " 0"), caller);
    if (uid != "desk") return reply(ControlAnswer::NoSuchMicrophone);
    reply(locked || !screenLocked ? ControlAnswer::Done : ControlAnswer::ScreenLocked);
  }
  ControlAnswer setHeldLevel(const std::string& uid, std::optional<int> percent, const ControlCaller& caller) override {
    record("setHeldLevel " + uid + " " + (percent ? std::to_string(*percent) : "off"), caller);
    if (uid != "desk") return ControlAnswer::NoSuchMicrophone;
    return levelsHeld ? ControlAnswer::Done : ControlAnswer::LevelsNotHeld;
  }
  bool screenLocked = false;
  bool levelsHeld = true;
  std::vector<std::string> calls;
  std::vector<ControlCaller> callers;
  std::vector<std::thread::id> threads;

 private:
  void record(std::string call, const ControlCaller& caller) {
    calls.push_back(std::move(call));
    callers.push_back(caller);
    threads.push_back(std::this_thread::get_id());
  }
};

// The service runs on QtDBus, as in the program; the client is a GDBus
// connection of its own, as any other program on the bus would be.
class DbusControlServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "dbus_control_service_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }

  void SetUp() override {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr) << "run inside scripts/test-session.sh";
    QDBusConnection server = QDBusConnection::sessionBus();
    ASSERT_TRUE(server.isConnected());
    ASSERT_TRUE(server.registerService(QString::fromLatin1(kControlBusName)));
    client_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(client_, nullptr);
    service_ = std::make_unique<DbusControlService>(server);
  }

  void TearDown() override {
    service_.reset();
    QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(kControlBusName));
    for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(client_, subscription);
    if (client_ != nullptr) g_object_unref(client_);
  }

  // Runs this thread's events, the service's, as the program's loop does, and
  // the client's GLib context.
  static void turn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // A client's blocking call runs on a thread of its own while this thread, the
  // service's main thread, runs its GLib context as the program's loop does.
  GVariant* call(const char* interface, const char* method, GVariant* parameters, std::string* errorName = nullptr,
                 std::string* errorMessage = nullptr) {
    std::atomic<bool> done = false;
    GVariant* result = nullptr;
    if (parameters != nullptr) g_variant_ref_sink(parameters);
    std::thread caller([&] {
      GError* error = nullptr;
      result = g_dbus_connection_call_sync(client_, kControlBusName, kControlObjectPath, interface, method, parameters,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (error != nullptr && errorName != nullptr) {
        gchar* remote = g_dbus_error_get_remote_error(error);
        *errorName = remote != nullptr ? remote : "";
        g_free(remote);
        g_dbus_error_strip_remote_error(error);
        if (errorMessage != nullptr) *errorMessage = error->message;
      }
      g_clear_error(&error);
      done = true;
    });
    while (!done) turn();
    caller.join();
    if (parameters != nullptr) g_variant_unref(parameters);
    return result;
  }

  // Runs the main context until `condition` holds or five seconds pass.
  bool runUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition() && std::chrono::steady_clock::now() < deadline) turn();
    return condition();
  }

  std::string printed(GVariant* value) {
    gchar* text = g_variant_print(value, FALSE);
    std::string result(text);
    g_free(text);
    return result;
  }

  void listen(const char* interface) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        client_, kControlBusName, interface, nullptr, kControlObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
           gpointer self) {
          gchar* text = g_variant_print(parameters, FALSE);
          static_cast<DbusControlServiceTest*>(self)->signals_.push_back(std::string(signal) + " " + text);
          g_free(text);
        },
        this, nullptr));
    // The bus handles one connection's messages in order: once this answer is
    // back, the subscription's match rule is in place.
    GVariant* id =
        g_dbus_connection_call_sync(client_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (id != nullptr) g_variant_unref(id);
  }

  GDBusConnection* client_ = nullptr;
  std::unique_ptr<DbusControlService> service_;
  RecordingRequests requests_;
  std::vector<guint> subscriptions_;
  std::vector<std::string> signals_;
};

std::string interfaceXml(GDBusNodeInfo* node, const char* name) {
  GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(node, name);
  if (interface == nullptr) return {};
  GString* xml = g_string_new(nullptr);
  g_dbus_interface_info_generate_xml(interface, 0, xml);
  return std::string(g_string_free(xml, FALSE));
}

TEST_F(DbusControlServiceTest, ExportsExactlyTheInterfaceKeptInTheRepository) {
  std::ifstream file(std::string(HUSHGATE_SOURCE_DIR) + "/platform/linux/dbus_control_interface.xml");
  const std::string kept{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  GDBusNodeInfo* expected = g_dbus_node_info_new_for_xml(kept.c_str(), nullptr);
  ASSERT_NE(expected, nullptr);

  // Not exported until requests are served.
  GVariant* before = call("org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
  if (before != nullptr) {
    const gchar* xml = nullptr;
    g_variant_get(before, "(&s)", &xml);
    EXPECT_EQ(std::string(xml).find(kControlInterface), std::string::npos);
    g_variant_unref(before);
  }

  service_->setRequests(&requests_);
  GVariant* reply = call("org.freedesktop.DBus.Introspectable", "Introspect", nullptr);
  ASSERT_NE(reply, nullptr);
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  GDBusNodeInfo* exported = g_dbus_node_info_new_for_xml(xml, nullptr);
  ASSERT_NE(exported, nullptr);
  EXPECT_FALSE(interfaceXml(expected, kControlInterface).empty());
  EXPECT_EQ(interfaceXml(exported, kControlInterface), interfaceXml(expected, kControlInterface));
  g_dbus_node_info_unref(exported);
  g_dbus_node_info_unref(expected);
  g_variant_unref(reply);
}

TEST_F(DbusControlServiceTest, MethodsReachTheLogicOnTheMainThreadInOrder) {
  service_->setRequests(&requests_);
  for (const char* method : {"LockAll", "UnlockAll"}) {
    GVariant* reply = call(kControlInterface, method, nullptr);
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }
  GVariant* reply = call(kControlInterface, "SetLocked", g_variant_new("(sb)", "desk", TRUE));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);

  std::string error;
  EXPECT_EQ(call(kControlInterface, "SetLocked", g_variant_new("(sb)", "%s%n", FALSE), &error), nullptr);
  EXPECT_EQ(error, kNoSuchMicrophoneError);

  EXPECT_EQ(requests_.calls,
            (std::vector<std::string>{"lockAll", "unlockAll", "setLocked desk 1", "setLocked %s%n 0"}));
  for (std::thread::id thread : requests_.threads) EXPECT_EQ(thread, std::this_thread::get_id());

  // Once the logic stops serving, nothing reaches it.
  service_->setRequests(nullptr);
  EXPECT_EQ(call(kControlInterface, "LockAll", nullptr), nullptr);
  EXPECT_EQ(requests_.calls.size(), 4u);
}

// The logic hears who asked as the bus knows it: this process, by its id and
// the executable it runs (outside the system's folders, by its path), never by
// the name it set for itself. It may refuse an unlock; a hostile UID is refused
// before it gets there, and no error repeats more than the start of what it was sent.
TEST_F(DbusControlServiceTest, CallersAreNamedByTheBusAndRefusalsAreNamedErrors) {
  service_->setRequests(&requests_);
  char ownComm[17] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, ownComm), 0);
  ASSERT_EQ(prctl(PR_SET_NAME, "gnome-shell"), 0);
  GVariant* reply = call(kControlInterface, "UnlockAll", nullptr);
  prctl(PR_SET_NAME, ownComm);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  ASSERT_EQ(requests_.callers.size(), 1u);
  EXPECT_EQ(requests_.callers[0].pid, static_cast<uint32_t>(getpid()));
  char ownExecutable[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", ownExecutable, sizeof ownExecutable - 1), 0);
  EXPECT_EQ(requests_.callers[0].name, std::string(ownExecutable));

  requests_.screenLocked = true;
  struct Case {
    const char* method;
    GVariant* parameters;
    const char* error;
  };
  const std::string huge(16 * 1024 * 1024, 'u');
  const std::string tooLong(kMaxUidBytes + 1, 'v');
  for (const Case& c : std::vector<Case>{
           {"UnlockAll", nullptr, kScreenLockedError},
           {"SetLocked", g_variant_new("(sb)", "desk", FALSE), kScreenLockedError},
           {"SetLocked", g_variant_new("(sb)", huge.c_str(), TRUE), kInvalidArgsError},
           {"SetLocked", g_variant_new("(sb)", tooLong.c_str(), FALSE), kInvalidArgsError},
           {"SetLocked", g_variant_new("(sb)", (std::string(100, 'w') + "-unknown").c_str(), TRUE),
            kNoSuchMicrophoneError},
       }) {
    SCOPED_TRACE(c.method);
    std::string error;
    std::string message;
    EXPECT_EQ(call(kControlInterface, c.method, c.parameters, &error, &message), nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_LT(message.size(), 200u) << message.substr(0, 200);
  }
  // Locks are served whatever the screen.
  reply = call(kControlInterface, "LockAll", nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  const std::vector<std::string> reached(requests_.calls.begin() + 1, requests_.calls.end());
  EXPECT_EQ(reached, (std::vector<std::string>{"unlockAll", "setLocked desk 0",
                                               "setLocked " + std::string(100, 'w') + "-unknown 1", "lockAll"}));
}

TEST_F(DbusControlServiceTest, PropertiesAndSignalsReachClients) {
  service_->publish({{{"desk", "Desk \xff Mic", true, false, {}}}, "all", "2.0"});
  service_->setRequests(&requests_);
  GVariant* all = call("org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kControlInterface));
  ASSERT_NE(all, nullptr);
  // A name that is not valid UTF-8 still reaches the client, its bad byte replaced.
  EXPECT_EQ(printed(all),
            "({'Microphones': <[('desk', 'Desk \xef\xbf\xbd Mic', true, false, @a(sus) [])]>, "
            "'LockSummary': <'all'>, 'Version': <'2.0'>, 'Listeners': <[('desk', @a(suss) [])]>, "
            "'HoldLevels': <false>, 'HeldLevels': <@a(su) []>, 'HeldOpen': <@as []>},)");
  g_variant_unref(all);

  listen("org.freedesktop.DBus.Properties");
  listen(kControlInterface);
  const ControlState inUse{{{"desk", "Desk", false, true, {{"parecord", 42, "pacat"}}}}, "none", "2.0"};
  service_->publish(inUse);
  service_->publish(inUse);
  service_->accessChanged("desk", true, {{"parecord", 42, "pacat"}});
  service_->accessDenied("desk", 3);
  ASSERT_TRUE(runUntil([&] { return signals_.size() >= 3; }));
  // One sender's signals arrive in order: a repeat of the unchanged state would
  // stand before the access.
  EXPECT_EQ(signals_, (std::vector<std::string>{
                          "PropertiesChanged ('io.hushgate.Hushgate1', {'Microphones': <[('desk', 'Desk', false, true, "
                          "[('parecord', uint32 42, 'pacat')])]>, 'LockSummary': <'none'>}, [])",
                          "AccessChanged ('desk', true, [('parecord', 42, 'pacat')])", "AccessDenied ('desk', 3)"}));
}

TEST_F(DbusControlServiceTest, ListenersChangeOnTheirOwnWithTheSourceTheyRecordThrough) {
  service_->publish({{{"studio", "Studio", true, false, {}}}, "all", "2.0"});
  service_->setRequests(&requests_);
  listen("org.freedesktop.DBus.Properties");
  ControlMicrophone studio{"studio", "Studio", true, false, {}};
  DeviceUser throughRemap{"parecord", 42, "pacat"};
  throughRemap.through = "Remapped Studio";
  studio.listeners = {{"arecord", 7, "aplay"}, throughRemap};
  service_->publish({{studio}, "all", "2.0"});
  ASSERT_TRUE(runUntil([&] { return signals_.size() >= 1; }));
  // The microphone itself did not change: only who records from it.
  EXPECT_EQ(signals_, std::vector<std::string>{
                          "PropertiesChanged ('io.hushgate.Hushgate1', {'Listeners': <[('studio', [('arecord', uint32 "
                          "7, 'aplay', ''), ('parecord', 42, 'pacat', 'Remapped Studio')])]>}, [])"});
  GVariant* value =
      call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kControlInterface, "Listeners"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(printed(value),
            "(<[('studio', [('arecord', uint32 7, 'aplay', ''), ('parecord', 42, 'pacat', 'Remapped Studio')])]>,)");
  g_variant_unref(value);
}

TEST_F(DbusControlServiceTest, HeldLevelsAreSetReleasedAndShownOnTheirOwn) {
  ControlMicrophone desk{"desk", "Desk", true, false, {}};
  service_->publish({{desk}, "all", "2.0"});
  service_->setRequests(&requests_);
  listen("org.freedesktop.DBus.Properties");
  desk.heldLevel = 60;
  ControlState held{{desk}, "all", "2.0"};
  held.levelsHeld = true;
  service_->publish(held);
  ASSERT_TRUE(runUntil([&] { return signals_.size() >= 1; }));
  // The microphone itself did not change: only whether and at what it is held.
  EXPECT_EQ(signals_, std::vector<std::string>{"PropertiesChanged ('io.hushgate.Hushgate1', {'HoldLevels': <true>, "
                                               "'HeldLevels': <[('desk', uint32 60)]>}, [])"});

  struct Case {
    const char* what;
    GVariant* parameters;
    const char* error;  // "" for a reply
  };
  const std::vector<Case> cases = {
      {"held at 80", g_variant_new("(sbu)", "desk", TRUE, 80u), ""},
      {"released", g_variant_new("(sbu)", "desk", FALSE, 999u), ""},
      {"unknown", g_variant_new("(sbu)", "nobody", TRUE, 50u), kNoSuchMicrophoneError},
      {"too loud", g_variant_new("(sbu)", "desk", TRUE, 151u), kInvalidArgsError},
      {"wrong arguments", g_variant_new("(su)", "desk", 50u), kInvalidArgsError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    GVariant* reply = call(kControlInterface, "SetHeldLevel", c.parameters, &error);
    EXPECT_EQ(error, c.error);
    if (reply != nullptr) g_variant_unref(reply);
  }
  requests_.levelsHeld = false;
  std::string error;
  EXPECT_EQ(call(kControlInterface, "SetHeldLevel", g_variant_new("(sbu)", "desk", TRUE, 50u), &error), nullptr);
  EXPECT_EQ(error, kLevelsNotHeldError);
  // What is out of range never reaches the logic; a release's level is not read.
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"setHeldLevel desk 80", "setHeldLevel desk off",
                                                       "setHeldLevel nobody 50", "setHeldLevel desk 50"}));
}

// A push-to-talk hold opens a locked microphone: Microphones still says
// locked, and HeldOpen alone changes, there and back.
TEST_F(DbusControlServiceTest, AHoldChangesHeldOpenAlone) {
  ControlMicrophone studio{"studio", "Studio", true, false, {}};
  service_->publish({{studio, {"desk", "Desk", false, false, {}}}, "mixed", "2.0"});
  service_->setRequests(&requests_);
  listen("org.freedesktop.DBus.Properties");
  studio.openForPushToTalkHold = true;
  service_->publish({{studio, {"desk", "Desk", false, false, {}}}, "mixed", "2.0"});
  studio.openForPushToTalkHold = false;
  service_->publish({{studio, {"desk", "Desk", false, false, {}}}, "mixed", "2.0"});
  ASSERT_TRUE(runUntil([&] { return signals_.size() >= 2; }));
  EXPECT_EQ(signals_,
            (std::vector<std::string>{"PropertiesChanged ('io.hushgate.Hushgate1', {'HeldOpen': <['studio']>}, [])",
                                      "PropertiesChanged ('io.hushgate.Hushgate1', {'HeldOpen': <@as []>}, [])"}));
}

}  // namespace
}  // namespace hushgate
