// hushgatectl: Hushgate's control interface from the command line, for
// scripts, on-air lights and the desktop's own keyboard shortcuts.
#include <glib-unix.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

#include "hushgatectl/command_line.h"
#include "hushgatectl/hushgate_client.h"
#include "hushgatectl/microphones.h"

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
  std::fprintf(stderr, "hushgatectl: %s\n", failure.message.c_str());
  return kFailed;
}

int usage(const std::string& error) {
  std::fprintf(stderr, "hushgatectl: %s\nTry 'hushgatectl --help'.\n", error.c_str());
  return kUsage;
}

QJsonArray usersJson(const std::vector<User>& users) {
  QJsonArray array;
  for (const User& user : users)
    array.append(
        QJsonObject{{"name", q(user.name)}, {"pid", static_cast<qint64>(user.pid)}, {"binary", q(user.binary)}});
  return array;
}

QJsonArray microphonesJson(const std::vector<Microphone>& microphones) {
  QJsonArray array;
  for (const Microphone& microphone : microphones)
    array.append(QJsonObject{{"uid", q(microphone.uid)},
                             {"name", q(microphone.name)},
                             {"locked", microphone.locked},
                             {"in_use", microphone.inUse},
                             {"users", usersJson(microphone.users)}});
  return array;
}

QJsonObject statusJson(const Status& status) {
  return {{"version", q(status.version)},
          {"lock_summary", q(status.lockSummary)},
          {"microphones", microphonesJson(status.microphones)}};
}

int status(const HushgateClient& client, bool json) {
  Failure failure;
  const std::optional<Status> status = client.status(failure);
  if (!status) return fail(failure);
  if (json) {
    printJson(statusJson(*status));
    return kOk;
  }
  const char* summary = status->lockSummary == "all"    ? "all locked"
                        : status->lockSummary == "none" ? "none locked"
                                                        : "some locked";
  std::printf("Hushgate %s: %s\n", status->version.c_str(), status->microphones.empty() ? "no microphones" : summary);
  std::fputs(statusTable(*status).c_str(), stdout);
  return kOk;
}

int lock(const HushgateClient& client, const Invocation& invocation) {
  const bool locking = invocation.command == Command::Lock;
  Failure failure;
  if (invocation.all) return client.lockAll(locking, failure) ? kOk : fail(failure);
  const std::optional<Status> status = client.status(failure);
  if (!status) return fail(failure);
  const Resolution resolution = resolveMicrophone(status->microphones, invocation.microphone);
  if (resolution.matches.empty())
    return fail({false, true, "no microphone is named or has the UID '" + invocation.microphone + "'"});
  if (!resolution.found()) {
    std::string error = "'" + invocation.microphone + "' names " + std::to_string(resolution.matches.size()) +
                        " microphones; give its UID instead:";
    for (const Microphone& microphone : resolution.matches) error += "\n  " + microphone.name + "  " + microphone.uid;
    std::fprintf(stderr, "hushgatectl: %s\n", error.c_str());
    return kFailed;
  }
  return client.setLocked(resolution.matches.front().uid, locking, failure) ? kOk : fail(failure);
}

int toggle(const HushgateClient& client) {
  Failure failure;
  const std::optional<Status> status = client.status(failure);
  if (!status) return fail(failure);
  return client.lockAll(status->lockSummary != "all", failure) ? kOk : fail(failure);
}

std::string clockTime() {
  GDateTime* now = g_date_time_new_now_local();
  gchar* text = g_date_time_format(now, "%H:%M:%S");
  std::string result(text);
  g_free(text);
  g_date_time_unref(now);
  return result;
}

std::string isoTime() {
  GDateTime* now = g_date_time_new_now_local();
  gchar* text = g_date_time_format_iso8601(now);
  std::string result(text);
  g_free(text);
  g_date_time_unref(now);
  return result;
}

gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// One line per event, as text or JSON, until interrupted.
class Watcher {
 public:
  Watcher(HushgateClient& client, bool json) : client_(client), json_(json) {}

  int run() {
    Failure failure;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Subscribed before the first read, so nothing between the two is missed.
    client_.watch({[this](const std::vector<Microphone>& now) { microphonesChanged(now); },
                   [this](const std::string& uid, bool inUse, const std::vector<User>& users) {
                     accessChanged(uid, inUse, users);
                   },
                   [this](const std::string& uid, uint32_t count) { accessDenied(uid, count); },
                   [this](bool running) { runningChanged(running); }});
    const std::optional<Status> status = client_.status(failure);
    if (!status) {
      g_main_loop_unref(loop);
      return fail(failure);
    }
    running_ = true;
    microphones_ = status->microphones;
    emitStart(*status);
    const guint interrupt = g_unix_signal_add(SIGINT, &quitLoop, loop);
    const guint terminate = g_unix_signal_add(SIGTERM, &quitLoop, loop);
    g_main_loop_run(loop);
    if (retry_ != 0) g_source_remove(retry_);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_main_loop_unref(loop);
    return kOk;
  }

 private:
  std::string nameOf(const std::string& uid) const {
    for (const Microphone& microphone : microphones_)
      if (microphone.uid == uid) return microphone.name;
    return uid;
  }

  void text(const std::string& line) { printLine(clockTime() + "  " + line); }
  void json(QJsonObject object) {
    object.insert("time", q(isoTime()));
    printJson(object);
  }

  void emitStart(const Status& status) {
    if (json_) {
      QJsonObject start = statusJson(status);
      start.insert("event", "watching");
      json(start);
      return;
    }
    std::string line = "watching Hushgate " + status.version + ": ";
    if (status.microphones.empty()) line += "no microphones";
    for (size_t i = 0; i < status.microphones.size(); ++i) {
      const Microphone& microphone = status.microphones[i];
      line += (i == 0 ? "" : ", ") + microphone.name + (microphone.locked ? " locked" : " unlocked");
      if (microphone.inUse) line += " in use by " + describeUsers(microphone.users);
    }
    text(line);
  }

  void microphonesChanged(const std::vector<Microphone>& now) {
    if (json_) {
      for (const Microphone& old : microphones_) {
        bool kept = false;
        for (const Microphone& microphone : now) kept = kept || microphone.uid == old.uid;
        if (!kept) json({{"event", "disconnected"}, {"uid", q(old.uid)}, {"name", q(old.name)}});
      }
      for (const Microphone& microphone : now) {
        const Microphone* old = nullptr;
        for (const Microphone& before : microphones_)
          if (before.uid == microphone.uid) old = &before;
        if (old == nullptr || old->locked != microphone.locked || old->name != microphone.name)
          json({{"event", old == nullptr                     ? "connected"
                          : microphone.locked != old->locked ? (microphone.locked ? "locked" : "unlocked")
                                                             : "renamed"},
                {"uid", q(microphone.uid)},
                {"name", q(microphone.name)},
                {"locked", microphone.locked}});
      }
    } else {
      for (const std::string& line : describeChanges(microphones_, now)) text(line);
    }
    microphones_ = now;
  }

  void accessChanged(const std::string& uid, bool inUse, const std::vector<User>& users) {
    if (json_) {
      json({{"event", "access"},
            {"uid", q(uid)},
            {"name", q(nameOf(uid))},
            {"in_use", inUse},
            {"users", usersJson(users)}});
      return;
    }
    text(nameOf(uid) + (inUse ? ": in use by " + describeUsers(users) : ": no longer in use"));
  }

  void accessDenied(const std::string& uid, uint32_t count) {
    if (json_) {
      json({{"event", "denied"}, {"uid", q(uid)}, {"name", q(nameOf(uid))}, {"count", static_cast<qint64>(count)}});
      return;
    }
    text(nameOf(uid) + ": denied access" + (count > 1 ? " (" + std::to_string(count) + " times)" : ""));
  }

  void runningChanged(bool running) {
    if (running == running_) return;
    running_ = running;
    if (!running) {
      if (json_)
        json({{"event", "stopped"}});
      else
        text("Hushgate stopped");
      microphones_.clear();
      return;
    }
    if (json_)
      json({{"event", "started"}});
    else
      text("Hushgate started");
    // Its interface comes once its start-up has run, a while after its name.
    retries_ = 0;
    if (retry_ == 0) retry_ = g_timeout_add(kRetryMs, &Watcher::retryStatus, this);
  }

  static gboolean retryStatus(gpointer data) {
    auto& self = *static_cast<Watcher*>(data);
    Failure failure;
    const std::optional<Status> status = self.running_ ? self.client_.status(failure) : std::nullopt;
    if (status) {
      self.microphones_ = status->microphones;
      self.emitStart(*status);
    }
    if (status || !self.running_ || ++self.retries_ >= kRetries) {
      self.retry_ = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  static constexpr guint kRetryMs = 200;
  static constexpr int kRetries = 150;

  HushgateClient& client_;
  bool json_;
  guint retry_ = 0;
  int retries_ = 0;
  bool running_ = false;
  std::vector<Microphone> microphones_;
};

}  // namespace
}  // namespace hushgatectl

int main(int argc, char** argv) {
  using namespace hushgatectl;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
  HushgateClient client;
  switch (invocation.command) {
    case Command::Status:
      return status(client, invocation.json);
    case Command::Lock:
    case Command::Unlock:
      return lock(client, invocation);
    case Command::Toggle:
      return toggle(client);
    case Command::Watch: {
      Watcher watcher(client, invocation.json);
      return watcher.run();
    }
    default:
      return kUsage;
  }
}
