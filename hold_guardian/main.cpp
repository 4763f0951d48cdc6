// hushgate-hold-guardian: started by Hushgate, it outlives it. It is told which
// microphones a push-to-talk hold opens and when the hold ends; when the
// program goes while a hold is open (a crash, kill -9, an abort), it mutes
// them again and leaves a mark for the next start to tell the user.
//
//   hushgate-hold-guardian MARK-FILE     the program's socket on standard input
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "hold_guardian/hold_messages.h"
#include "hold_guardian/source_muter.h"

namespace {

// Well inside the second the user is promised; a server that takes longer is
// not answering.
constexpr int kMuteTimeoutMs = 800;

// Written whole or not at all, readable by the user alone. The names in it are
// for a person looking; the program reads only that it is there.
void writeMark(const std::string& path, const std::vector<std::string>& sources) {
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string text;
  for (const std::string& source : sources) text += source + '\n';
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool synced = fsync(fd) == 0;
  close(fd);
  if (!written || !synced || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: hushgate-hold-guardian /MARK-FILE (started by Hushgate)\n");
    return 2;
  }
  const std::string markPath = argv[1];
  // Nothing of the program's but the socket: a copy of its X connection, say,
  // would keep its key grabs alive after it.
  close_range(3, ~0u, 0);
  // Outlives the terminal and the session's signals meant for the program; it
  // ends by itself once the program's socket closes.
  setsid();
  signal(SIGHUP, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  hushgate::guardian::HoldMessageReader reader;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      reader.feed(std::string_view(buffer, static_cast<size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the program is gone
  }
  const std::vector<std::string> held = reader.heldSources();
  if (held.empty()) return 0;
  hushgate::guardian::muteSources(held, kMuteTimeoutMs);
  // Told even where the server did not answer: the microphones were open.
  writeMark(markPath, held);
  return 0;
}
