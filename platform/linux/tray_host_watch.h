#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>

#include "platform/linux/xembed_tray_watch.h"

namespace hushgate {

// Tells when a panel can show status icons: the StatusNotifierWatcher says a
// host has registered with it. Qt decides once per process whether a tray host
// exists, when the first tray icon is made, so nothing may make one before this
// says so. It also tells when a new watcher took over and has a host again:
// icons registered with the old watcher must register anew. Where no host
// comes but an XEmbed tray is there, it says so too: the icon belongs there
// then. A host present as well wins.
class TrayHostWatch : public QObject {
  Q_OBJECT
 public:
  explicit TrayHostWatch(QDBusConnection bus, QObject* parent = nullptr);

  bool hostAvailable() const { return available_; }
  // An XEmbed tray is there and no host registered within a short while of it.
  bool xembedTrayReady() const { return xembedReady_; }
  // Calls `absent` once, `delay` from now, unless a host is known by then. The
  // watcher is asked anew first, so an answer still on its way is not taken for
  // absence.
  void whenStillAbsent(std::chrono::milliseconds delay, std::function<void()> absent);

 Q_SIGNALS:
  // A host became available; `watcherRestarted` when an earlier watcher was
  // replaced since the last time.
  void hostAppeared(bool watcherRestarted);
  // Once, when xembedTrayReady turns true.
  void xembedTrayAppeared();

 private Q_SLOTS:
  void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void hostRegistered();
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  // Asks the watcher whether a host is registered; `then` gets the answer (false
  // when no watcher answers).
  void query(std::function<void(bool registered)> then = {});
  void answered(bool registered);
  void xembedTrayFound();

  QDBusConnection bus_;
  QDBusServiceWatcher names_;
  bool available_ = false;
  bool watcherSeen_ = false;
  bool restartPending_ = false;
  bool xembedReady_ = false;
  XembedTrayWatch xembed_;
};

}  // namespace hushgate
