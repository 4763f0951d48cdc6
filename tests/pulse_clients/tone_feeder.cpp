// Feeds a 440 Hz sine into a FIFO at real-time pace, as a microphone delivers
// its signal: one millisecond of signed 16-bit mono samples every millisecond
// of the monotonic clock, never more than a few milliseconds queued ahead (what
// the reader has not taken is dropped, so nothing is rendered ahead while the
// server is away or idle). The server makes the FIFO when it loads its pipe
// source and removes it when it unloads it, so the feeder follows the path:
// it opens whatever FIFO stands there now, and feeds nothing while there is
// none. Runs until it is ended.
//
//   soak_tone_feeder FIFO RATE [AHEAD_MS]
//
// AHEAD_MS (4 unless given) is how much may stand in the FIFO unread: a
// server that reads a whole graph cycle at once needs about one cycle.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "pulse_client.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s FIFO RATE [AHEAD_MS]\n", argv[0]);
    return 2;
  }
  const int rate = std::atoi(argv[2]);
  if (rate < 1000) return 2;
  const int framesPerTick = rate / 1000;
  const int aheadMs = argc == 4 ? std::atoi(argv[3]) : 4;
  const int queuedAtMost = aheadMs * framesPerTick * static_cast<int>(sizeof(int16_t));
  std::vector<int16_t> chunk(static_cast<size_t>(framesPerTick));
  const double step = 2.0 * std::numbers::pi * 440.0 / rate;
  double phase = 0;
  int fd = -1;
  ino_t openInode = 0;
  timespec tick{};
  clock_gettime(CLOCK_MONOTONIC, &tick);
  for (;;) {
    for (int16_t& sample : chunk) {
      sample = static_cast<int16_t>(16384.0 * std::sin(phase));
      phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
    }
    struct stat standing {};
    if (stat(argv[1], &standing) != 0 || !S_ISFIFO(standing.st_mode) || standing.st_ino != openInode) {
      if (fd >= 0) close(fd);
      fd = -1;
      openInode = 0;
      // Read and write, so opening never waits for a reader and a reader that
      // goes away (a server killed) never ends the feeder.
      if (stat(argv[1], &standing) == 0 && S_ISFIFO(standing.st_mode)) {
        fd = open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) openInode = standing.st_ino;
      }
    }
    int queued = 0;
    if (fd >= 0 && ioctl(fd, FIONREAD, &queued) == 0 && queued <= queuedAtMost) {
      const ssize_t written = write(fd, chunk.data(), chunk.size() * sizeof(int16_t));
      (void)written;  // a full pipe drops the chunk, as a live source would
    }
    tick.tv_nsec += 1000000;
    if (tick.tv_nsec >= 1000000000) {
      tick.tv_nsec -= 1000000000;
      ++tick.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
  }
}
