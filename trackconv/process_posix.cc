#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "trackconv/ending_signals_posix.h"
#include "trackconv/process.h"

namespace trackconv {

// The words after the program's name, joined with one blank between them: the tail DOS gave.
std::string ProcessCommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

// The shell has expanded the wildcards already; one left is part of a name.
std::vector<std::string> ExpandSongWildcards(const std::string& word) { return {word}; }

std::vector<std::string> ProcessArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

namespace {

// The CPUs this process may run on (taskset, a container's share); where that cannot be told,
// enough for the most songs in flight.
unsigned UsableCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return kMostBatchWorkers;
  return static_cast<unsigned>(std::max(CPU_COUNT(&cpus), 1));
}

}  // namespace

// Enough songs in flight to keep a disk's queue of flushes busy: most of a song's time is its
// flushes, and its conversion a small part. Each song in flight holds a few files open at once
// (its directory twice, a link examined, the new file and the earlier one, a table or module
// while read): with a low limit on open files, fewer songs are in flight, and every one still
// converts.
unsigned PrepareBatchWorkers() {
  // Workers that save side by side need the signals taken by a thread that can wait for them.
  if (!TakeEndingSignalsInOneThread()) return 0;
  const unsigned inFlight = SongsInFlightFor(UsableCpus());
  constexpr rlim_t kFilesOfTheProcess = 8;  // the standard three, the console, room to spare
  constexpr rlim_t kFilesOfASong = 8;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return inFlight;
  const rlim_t room = files.rlim_cur > kFilesOfTheProcess ? files.rlim_cur - kFilesOfTheProcess : 0;
  return static_cast<unsigned>(std::clamp<rlim_t>(room / kFilesOfASong, 1, inFlight));
}

void SetLastWordsOnEnding(const std::function<void()>* lastWords) { SetLastWords(lastWords); }

void AwaitAnEndingUnderWay() { AwaitTheSignalThreadsEnding(); }

std::string ManualReference(std::string_view lowerCaseName) {
  return "man " + std::string(lowerCaseName);
}

void PrepareProcess() {
  // A closed pipe on standard output drops its writes, and a write past the file-size limit
  // fails with EFBIG (a full disk) instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  InstallEndingSignalHandlers();
}

}  // namespace trackconv
