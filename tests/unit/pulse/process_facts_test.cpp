// What the program learns of a recording process from /proc: only of the
// user's own processes.
#include "platform/linux/pulse/process_facts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace hushgate::pulse {
namespace {

// Asks for the facts of the test process itself, of two pids that belong to no process and, when
// run as root, of a child that switched to another user. Only the first may get an answer.
TEST(ProcessFacts, TellsTheUsersOwnProcessAndNoOneElses) {
  const std::optional<ProcessFacts> self = ownProcessFacts(static_cast<uint32_t>(getpid()));
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->argv0, "pulse_unit_tests");
  EXPECT_EQ(self->binary, "pulse_unit_tests");
  EXPECT_EQ(ownProcessFacts(0), std::nullopt);
  EXPECT_EQ(ownProcessFacts(0x7ffffff0u), std::nullopt);
  if (getuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    close(ready[0]);
    // The group is changed first, because after setuid the child may no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    (void)write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  // Blocks until the child has switched user. If the child exits early, read returns 0 instead of
  // hanging, since the parent has closed its own write end.
  const bool changed = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  const std::optional<ProcessFacts> facts = ownProcessFacts(static_cast<uint32_t>(other));
  // Killed and reaped before the assertions, as a failing ASSERT returns at once and would leave
  // the child paused.
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  ASSERT_TRUE(changed);
  EXPECT_EQ(facts, std::nullopt);
}

}  // namespace
}  // namespace hushgate::pulse
