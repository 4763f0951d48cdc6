#include "platform/linux/journal_log.h"

#include <glib.h>
#include <syslog.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/linux/log_categories.h"

#ifdef HUSHGATE_HAVE_SD_JOURNAL
#include <systemd/sd-journal.h>
#endif

namespace hushgate {

namespace {

std::atomic<JournalWriter> testWriter{nullptr};

void writeToJournal(const JournalEntry& entry) {
  if (JournalWriter writer = testWriter.load()) {
    writer(entry);
    return;
  }
  // Texts are data (device names among them): always arguments, never formats.
#ifdef HUSHGATE_HAVE_SD_JOURNAL
  if (entry.file.empty()) {
    sd_journal_send("MESSAGE=%s", entry.message.c_str(), "PRIORITY=%i", entry.priority, "QT_CATEGORY=%s",
                    entry.category.c_str(), "SYSLOG_IDENTIFIER=hushgate", nullptr);
  } else {
    sd_journal_send("MESSAGE=%s", entry.message.c_str(), "PRIORITY=%i", entry.priority, "QT_CATEGORY=%s",
                    entry.category.c_str(), "SYSLOG_IDENTIFIER=hushgate", "CODE_FILE=%s", entry.file.c_str(),
                    "CODE_LINE=%i", entry.line, "CODE_FUNC=%s", entry.function.c_str(), nullptr);
  }
#else
  static const bool opened = [] {
    openlog("hushgate", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  syslog(entry.priority, "%s: %s", entry.category.c_str(), entry.message.c_str());
#endif
}

// Written before the process ends on a fatal message, so a failure leaves a
// trace even where no journal is read.
void writeFatalToStderr(const std::string& category, const std::string& message) {
  std::fprintf(stderr, "hushgate: %s: %s\n", category.c_str(), message.c_str());
  std::fflush(stderr);
}

int priorityOf(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return LOG_DEBUG;
    case QtInfoMsg:
      return LOG_INFO;
    case QtWarningMsg:
      return LOG_WARNING;
    case QtCriticalMsg:
      return LOG_ERR;
    case QtFatalMsg:
      return LOG_CRIT;
  }
  return LOG_WARNING;
}

// Called only for messages whose category is on, and always for fatal ones.
void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  JournalEntry entry;
  entry.priority = priorityOf(type);
  entry.category = context.category != nullptr ? context.category : "default";
  entry.message = text.toStdString();
  if (context.file != nullptr) {
    entry.file = context.file;
    entry.line = context.line;
    entry.function = context.function != nullptr ? context.function : "";
  }
  writeToJournal(entry);
  if (type == QtFatalMsg) writeFatalToStderr(entry.category, entry.message);
}

QtMsgType qtTypeOf(GLogLevelFlags level) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)) != 0) return QtFatalMsg;
  if ((level & G_LOG_LEVEL_CRITICAL) != 0) return QtCriticalMsg;
  if ((level & G_LOG_LEVEL_WARNING) != 0) return QtWarningMsg;
  if ((level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return QtInfoMsg;
  return QtDebugMsg;
}

// GLib's messages (GIO among them) under hushgate.desktop, with their domain.
GLogWriterOutput glibMessage(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const QtMsgType type = qtTypeOf(level);
  if (type != QtFatalMsg && !lcDesktop().isEnabled(type)) return G_LOG_WRITER_HANDLED;
  std::string domain, message;
  for (gsize i = 0; i < count; ++i) {
    if (fields[i].length >= 0) continue;  // only the text fields
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
  }
  JournalEntry entry;
  entry.priority = priorityOf(type);
  entry.category = lcDesktop().categoryName();
  entry.message = domain.empty() ? message : domain + ": " + message;
  writeToJournal(entry);
  if (type == QtFatalMsg) writeFatalToStderr(entry.category, entry.message);
  return G_LOG_WRITER_HANDLED;
}

const QLoggingCategory& categoryOf(DiagnosticArea area) {
  switch (area) {
    case DiagnosticArea::audio:
      return lcAudio();
    case DiagnosticArea::tray:
      return lcTray();
    case DiagnosticArea::notifications:
      return lcNotifications();
    case DiagnosticArea::desktop:
      return lcDesktop();
    case DiagnosticArea::hotKeys:
      return lcHotKeys();
    case DiagnosticArea::session:
      return lcSession();
    case DiagnosticArea::settings:
      return lcSettings();
    case DiagnosticArea::control:
      break;
  }
  return lcControl();
}

// The logic's diagnostics and the audio backend's, from whichever thread, as
// Qt's own: the same rules turn them on, the same handler writes them.
void platformDiagnostic(DiagnosticArea area, DiagnosticLevel level, const std::string& message) {
  const QLoggingCategory& category = categoryOf(area);
  const QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
  switch (level) {
    case DiagnosticLevel::debug:
      if (category.isDebugEnabled()) logger.debug("%s", message.c_str());
      return;
    case DiagnosticLevel::info:
      if (category.isInfoEnabled()) logger.info("%s", message.c_str());
      return;
    case DiagnosticLevel::warning:
      if (category.isWarningEnabled()) logger.warning("%s", message.c_str());
      return;
  }
}

}  // namespace

void installJournalLogging() {
  // Every category off, Qt's own too: the environment's rules, applied after
  // these, turn on what someone wants to see.
  QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
  qInstallMessageHandler(qtMessage);
  g_log_set_writer_func(glibMessage, nullptr, nullptr);
  setDiagnosticWriter(platformDiagnostic);
  // libpulse has no hook for its messages; it writes them to the journal
  // itself, at its own level (PULSE_LOG), instead of to the console.
  setenv("PULSE_LOG_JOURNAL", "1", 0);
}

void setJournalWriter(JournalWriter writer) { testWriter.store(writer); }

}  // namespace hushgate
