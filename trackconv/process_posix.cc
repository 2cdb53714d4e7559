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

// Enough flushes in flight to keep a disk's queue busy; the songs are small.
unsigned BatchWorkers() { return kMostBatchWorkers; }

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
