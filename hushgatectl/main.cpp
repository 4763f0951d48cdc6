// hushgatectl: Hushgate's control interface from the command line, for
// scripts, on-air lights and the desktop's own keyboard shortcuts.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "hushgatectl/command_line.h"
#include "hushgatectl/hold_command.h"
#include "hushgatectl/hushgate_client.h"
#include "hushgatectl/microphones.h"
#include "hushgatectl/silence_check.h"
#include "hushgatectl/silence_report.h"
#include "hushgatectl/texts.h"

namespace hushgatectl {
namespace {

constexpr int kOk = 0;
// Not running, not answering, or the request could not be done.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

QString q(const std::string& text) { return QString::fromStdString(text); }

void printLine(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

void printJson(const QJsonObject& object) {
  printLine(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

int fail(const Failure& failure) {
  const std::string message =
      failure.screenLocked
          ? localized("the screen is locked: Hushgate keeps the microphones locked until it is unlocked")
          : printable(failure.message);
  std::fprintf(stderr, "hushgatectl: %s\n", message.c_str());
  return kFailed;
}

int usage(const std::string& error) {
  std::fprintf(stderr, "hushgatectl: %s\n%s\n", error.c_str(), localized("Try 'hushgatectl --help'.").c_str());
  return kUsage;
}

QJsonArray usersJson(const std::vector<DeviceUser>& users) {
  QJsonArray array;
  for (const DeviceUser& user : users) {
    QJsonObject entry{{"name", q(user.name)}, {"pid", static_cast<qint64>(user.pid)}, {"binary", q(user.binary)}};
    if (!user.through.empty()) entry.insert("through", q(user.through));
    array.append(entry);
  }
  return array;
}

QJsonArray microphonesJson(const std::vector<ControlMicrophone>& microphones) {
  QJsonArray array;
  for (const ControlMicrophone& microphone : microphones)
    array.append(QJsonObject{{"uid", q(microphone.uid)},
                             {"name", q(microphone.name)},
                             {"locked", microphone.locked},
                             {"held_open", microphone.openForPushToTalkHold},
                             {"in_use", microphone.inUse},
                             {"users", usersJson(microphone.users)},
                             // Everyone recording; on a locked microphone they hear silence.
                             {"listeners", usersJson(microphone.listeners)}});
  return array;
}

QJsonObject statusJson(const ControlState& status) {
  return {{"version", q(status.version)},
          {"lock_summary", q(status.lockSummary)},
          {"microphones", microphonesJson(status.microphones)}};
}

int status(const HushgateClient& client, bool json) {
  Failure failure;
  const std::optional<ControlState> status = client.status(failure);
  if (!status) return fail(failure);
  if (json) {
    printJson(statusJson(*status));
    return kOk;
  }
  const std::string summary = status->microphones.empty()     ? localized("no microphones")
                              : status->lockSummary == "all"  ? localized("all locked")
                              : status->lockSummary == "none" ? localized("none locked")
                                                              : localized("some locked");
  // TRANSLATORS: the first line of hushgatectl status; %@ is the version, then
  // one of "all locked", "none locked", "some locked", "no microphones".
  printLine(fill(localized("Hushgate %@: %@"), {printable(status->version), summary}));
  std::fputs(statusTable(*status).c_str(), stdout);
  return kOk;
}

int lock(const HushgateClient& client, const Invocation& invocation) {
  const bool locking = invocation.command == Command::Lock;
  Failure failure;
  if (invocation.all) return client.lockAll(locking, failure) ? kOk : fail(failure);
  const std::optional<ControlState> status = client.status(failure);
  if (!status) return fail(failure);
  const Resolution resolution = resolveMicrophone(status->microphones, invocation.microphone);
  if (resolution.matches.empty())
    return fail(
        {false, true, false, fill(localized("no microphone is named or has the UID '%@'"), {invocation.microphone})});
  if (!resolution.found()) {
    // TRANSLATORS: the first %@ is a name that two or more microphones share,
    // the second how many share it (never fewer than two).
    std::string error = fill(localized("'%@' names %@ microphones; give its UID instead:"),
                             {printable(invocation.microphone), std::to_string(resolution.matches.size())});
    for (const ControlMicrophone& microphone : resolution.matches)
      error += "\n  " + printable(microphone.name) + "  " + printable(microphone.uid);
    std::fprintf(stderr, "hushgatectl: %s\n", error.c_str());
    return kFailed;
  }
  return client.setLocked(resolution.matches.front().uid, locking, failure) ? kOk : fail(failure);
}

int toggle(const HushgateClient& client) {
  Failure failure;
  const std::optional<ControlState> status = client.status(failure);
  if (!status) return fail(failure);
  return client.lockAll(status->lockSummary != "all", failure) ? kOk : fail(failure);
}

// Listens to every locked microphone: the lock holds when each gives silence.
int check(const HushgateClient& client) {
  Failure failure;
  const std::optional<ControlState> status = client.status(failure);
  if (!status) return fail(failure);
  std::vector<const ControlMicrophone*> locked;
  std::vector<std::string> sources;
  for (const ControlMicrophone& microphone : status->microphones)
    if (microphone.locked) {
      locked.push_back(&microphone);
      sources.push_back(microphone.uid);
    }
  if (locked.empty()) {
    printLine(localized("No microphone is locked: there is nothing to check."));
    return kOk;
  }
  printLine(localized(kSilenceCheckNotice));
  const std::vector<PeakReading> readings =
      listenForPeaks(sources, std::chrono::milliseconds(500), std::chrono::seconds(3));
  bool allSilent = true;
  for (size_t i = 0; i < readings.size(); ++i) {
    printLine(describeReading(printable(locked[i]->name), readings[i]));
    allSilent = allSilent && isSilent(readings[i]);
  }
  return allSilent ? kOk : kFailed;
}

std::string clockTime() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString(); }

QString isoTime() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// SIGINT and SIGTERM end the event loop through a socket, the one thing a
// signal handler may safely write to.
int signalSocket[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
}

// One line per event, as text or JSON, until interrupted.
class Watcher {
 public:
  Watcher(HushgateClient& client, bool json) : client_(client), json_(json) {
    retry_.setInterval(kRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, [this] { retryStatus(); });
  }

  int run() {
    Failure failure;
    // Subscribed before the first read, so nothing between the two is missed.
    client_.watch({[this](const std::vector<ControlMicrophone>& now) { microphonesChanged(now); },
                   [this](const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) {
                     accessChanged(uid, inUse, users);
                   },
                   [this](const std::string& uid, uint32_t count) { accessDenied(uid, count); },
                   [this](bool running) { runningChanged(running); },
                   [this](const std::map<std::string, std::vector<DeviceUser>>& now) { listenersChanged(now); },
                   [this](const std::vector<std::string>& uids) { heldOpenChanged(uids); }});
    const std::optional<ControlState> status = client_.status(failure);
    if (!status) return fail(failure);
    running_ = true;
    microphones_ = status->microphones;
    emitStart(*status);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSocket) != 0) return kFailed;
    QSocketNotifier interrupted(signalSocket[1], QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, &onSignal);
    std::signal(SIGTERM, &onSignal);
    QCoreApplication::exec();
    return kOk;
  }

 private:
  std::string nameOf(const std::string& uid) const {
    for (const ControlMicrophone& microphone : microphones_)
      if (microphone.uid == uid) return microphone.name;
    return uid;
  }

  void text(const std::string& line) { printLine(clockTime() + "  " + line); }
  void json(QJsonObject object) {
    object.insert("time", isoTime());
    printJson(object);
  }

  void emitStart(const ControlState& status) {
    if (json_) {
      QJsonObject start = statusJson(status);
      start.insert("event", "watching");
      json(start);
      return;
    }
    std::string list;
    if (status.microphones.empty()) list = localized("no microphones");
    for (size_t i = 0; i < status.microphones.size(); ++i) {
      const ControlMicrophone& microphone = status.microphones[i];
      // TRANSLATORS: in the list of hushgatectl watch's first line; %@ is a microphone's name.
      std::string item =
          fill(microphone.locked ? localized("%@ locked") : localized("%@ unlocked"), {printable(microphone.name)});
      // TRANSLATORS: the first %@ is "NAME locked" or "NAME unlocked", the second who uses it.
      if (microphone.inUse) item = fill(localized("%@ in use by %@"), {item, describeUsers(microphone.users)});
      // TRANSLATORS: the first %@ is what the list says of a locked microphone, the
      // second who records from it (one, or several).
      if (microphone.locked && !microphone.openForPushToTalkHold && !microphone.listeners.empty())
        item = fill(
            microphone.listeners.size() == 1 ? localized("%@ (%@ hears silence)") : localized("%@ (%@ hear silence)"),
            {item, describeUsers(microphone.listeners)});
      list += (i == 0 ? "" : ", ") + item;
    }
    // TRANSLATORS: %@ is the version, then the list of microphones.
    text(fill(localized("watching Hushgate %@: %@"), {printable(status.version), list}));
  }

  // Who records from a locked microphone, when that changes: they hear silence.
  void listenersChanged(const std::map<std::string, std::vector<DeviceUser>>& now) {
    for (ControlMicrophone& microphone : microphones_) {
      auto known = now.find(microphone.uid);
      const std::vector<DeviceUser> listeners = known != now.end() ? known->second : std::vector<DeviceUser>{};
      if (listeners == microphone.listeners) continue;
      microphone.listeners = listeners;
      if (microphone.locked) silenceChanged(microphone);
    }
  }

  void silenceChanged(const ControlMicrophone& microphone) {
    if (json_) {
      json({{"event", "listeners"},
            {"uid", q(microphone.uid)},
            {"name", q(microphone.name)},
            {"locked", microphone.locked},
            {"listeners", usersJson(microphone.listeners)}});
      return;
    }
    const std::string line = silenceLine(microphone);
    text(!line.empty() ? line
                       : fill(localized("%@: locked; nobody records from it any more"), {printable(microphone.name)}));
  }

  // A push-to-talk hold opened locked microphones, or its release closed them.
  void heldOpenChanged(const std::vector<std::string>& uids) {
    for (ControlMicrophone& microphone : microphones_) {
      const bool held = microphone.locked && std::find(uids.begin(), uids.end(), microphone.uid) != uids.end();
      if (held == microphone.openForPushToTalkHold) continue;
      microphone.openForPushToTalkHold = held;
      if (json_) {
        json({{"event", "held_open"}, {"uid", q(microphone.uid)}, {"name", q(microphone.name)}, {"held_open", held}});
        continue;
      }
      // TRANSLATORS: hushgatectl watch: %@ is a microphone that push-to-talk had open and that is locked again.
      const std::string lockedAgain = localized("%@: locked again, push-to-talk let go");
      text(held ? silenceLine(microphone) : fill(lockedAgain, {printable(microphone.name)}));
    }
  }

  // JSON and text both come from the one list of changes.
  void microphonesChanged(const std::vector<ControlMicrophone>& now) {
    for (const MicrophoneChange& change : changesBetween(microphones_, now)) {
      if (!json_) {
        text(describeChange(change));
        continue;
      }
      QJsonObject event{{"event", eventName(change.kind)}, {"uid", q(change.uid)}, {"name", q(change.name)}};
      if (change.kind != MicrophoneChange::Kind::Disconnected) event.insert("locked", change.locked);
      if (change.kind == MicrophoneChange::Kind::Renamed) event.insert("old_name", q(change.oldName));
      json(event);
    }
    // Who records is its own property: kept across the list's changes, and told
    // again for a microphone that has just been locked under them.
    std::vector<ControlMicrophone> next = now;
    for (ControlMicrophone& microphone : next)
      for (const ControlMicrophone& old : microphones_)
        if (old.uid == microphone.uid) {
          microphone.listeners = old.listeners;
          microphone.openForPushToTalkHold = microphone.locked && old.openForPushToTalkHold;
          if (microphone.locked && !old.locked && !microphone.listeners.empty()) silenceChanged(microphone);
        }
    microphones_ = next;
  }

  void accessChanged(const std::string& uid, bool inUse, const std::vector<DeviceUser>& users) {
    if (json_) {
      json({{"event", "access"},
            {"uid", q(uid)},
            {"name", q(nameOf(uid))},
            {"in_use", inUse},
            {"users", usersJson(users)}});
      return;
    }
    text(inUse ? fill(localized("%@: in use by %@"), {printable(nameOf(uid)), describeUsers(users)})
               : fill(localized("%@: no longer in use"), {printable(nameOf(uid))}));
  }

  void accessDenied(const std::string& uid, uint32_t count) {
    if (json_) {
      json({{"event", "denied"}, {"uid", q(uid)}, {"name", q(nameOf(uid))}, {"count", static_cast<qint64>(count)}});
      return;
    }
    // TRANSLATORS: the second %@ is how many times, never fewer than two.
    text(count > 1 ? fill(localized("%@: denied access (%@ times)"), {printable(nameOf(uid)), std::to_string(count)})
                   : fill(localized("%@: denied access"), {printable(nameOf(uid))}));
  }

  void runningChanged(bool running) {
    if (running == running_) return;
    running_ = running;
    if (!running) {
      if (json_)
        json({{"event", "stopped"}});
      else
        text(localized("Hushgate stopped"));
      microphones_.clear();
      return;
    }
    if (json_)
      json({{"event", "started"}});
    else
      text(localized("Hushgate started"));
    // Its interface comes once its start-up has run, a while after its name.
    retries_ = 0;
    if (!retry_.isActive()) retry_.start();
  }

  void retryStatus() {
    Failure failure;
    const std::optional<ControlState> status = running_ ? client_.status(failure) : std::nullopt;
    if (status) {
      microphones_ = status->microphones;
      emitStart(*status);
    }
    if (status || !running_ || ++retries_ >= kRetries) retry_.stop();
  }

  static constexpr int kRetryMs = 200;
  static constexpr int kRetries = 150;

  HushgateClient& client_;
  bool json_;
  QTimer retry_;
  int retries_ = 0;
  bool running_ = false;
  std::vector<ControlMicrophone> microphones_;
};

}  // namespace
}  // namespace hushgatectl

int main(int argc, char** argv) {
  using namespace hushgatectl;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  hushgate::bindMessageCatalogs();
  const Parsed parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.invocation) return usage(parsed.error);
  const Invocation& invocation = *parsed.invocation;
  switch (invocation.command) {
    case Command::Help:
      std::fputs(usageText().c_str(), stdout);
      return kOk;
    case Command::Version:
      std::printf("hushgatectl %s\n", HUSHGATE_VERSION);
      return kOk;
    default:
      break;
  }
  QCoreApplication app(argc, argv);
  HushgateClient client;
  switch (invocation.command) {
    case Command::Status:
      return status(client, invocation.json);
    case Command::Lock:
    case Command::Unlock:
      return lock(client, invocation);
    case Command::Toggle:
      return toggle(client);
    case Command::Check:
      return check(client);
    case Command::Hold:
      return holdLevel(client, invocation);
    case Command::Watch: {
      Watcher watcher(client, invocation.json);
      return watcher.run();
    }
    default:
      return kUsage;
  }
}
