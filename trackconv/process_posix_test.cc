/*
 * Checks how command-line words are joined and how the number of batch workers follows from the
 * CPUs the process may use. Each CPU count is tried in a forked child that narrows its own
 * affinity mask, so the test process keeps its CPUs; the answer comes back as the child's exit
 * status.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trackconv/process.h"

namespace trackconv {
namespace {

TEST(CommandTail, JoinsTheWordsWithOneBlank) {
  char program[] = "adconva", a[] = "a", empty[] = "", b[] = "b c";
  char* argv[] = {program, a, empty, b, nullptr};
  // The empty word adds no text but keeps its separator, hence two blanks after a.
  EXPECT_EQ(ProcessCommandTail(4, argv), "a  b c");
  EXPECT_EQ(ProcessCommandTail(1, argv), "");
}

// What a batch started with only the first `count` of this process's CPUs keeps in flight.
int WorkersOnCpus(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    }
    // Status 255 marks failure and matches neither expected count, 16 or 32.
    if (sched_setaffinity(0, sizeof some, &some) != 0) _exit(255);
    _exit(static_cast<int>(PrepareBatchWorkers()));
  }
  int status = 0;
  // An exit status carries only 8 bits, so this works for counts up to 255.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(BatchWorkers, SixteenSongsInFlightOnOneCpuAndThirtyTwoOnMore) {
  EXPECT_EQ(WorkersOnCpus(1), 16);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one CPU only";
  EXPECT_EQ(WorkersOnCpus(2), 32);
  EXPECT_EQ(WorkersOnCpus(CPU_COUNT(&allowed)), 32);
}

}  // namespace
}  // namespace trackconv
