#pragma once

#include <string>

namespace hushgate {

// One diagnostic as it goes to the journal.
struct JournalEntry {
  int priority = 0;  // syslog priority: 2 critical, 3 error, 4 warning, 6 info, 7 debug
  std::string category;
  std::string message;
  std::string file;
  int line = 0;
  std::string function;
};

// Routes Qt's messages and GLib's to the journal (sd-journal where the program
// was built with it, else syslog), each under its logging category, and sends
// libpulse's to the journal as well. Every category starts off, Qt's own
// included; QT_LOGGING_RULES turns them on. Nothing reaches the console,
// except that a fatal message is also written to standard error, since the
// program ends with it. Call first in main, before any library is used.
void installJournalLogging();

// Where entries go instead of the journal; null for the journal. For tests.
using JournalWriter = void (*)(const JournalEntry& entry);
void setJournalWriter(JournalWriter writer);

}  // namespace hushgate
