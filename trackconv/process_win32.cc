// The Windows side of process set-up: the command line as the system splits it, no dialogs for
// missing disks, and the console handler that removes the temporary output file.

#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "trackconv/console_break_win32.h"
#include "trackconv/process.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(words[i]));
  LocalFree(words);
  return arguments;
}

std::vector<std::string> ExpandSongWildcards(const std::string& word) {
  if (word.find_first_of("*?") == std::string::npos) return {word};
  // The directory as typed, then each file's name as stored.
  const std::size_t leaf = word.find_last_of("\\/:") + 1;  // npos + 1 is 0
  std::vector<std::string> found;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW(WideFromUtf8(word).c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        found.push_back(word.substr(0, leaf) + Utf8FromWide(entry.cFileName));
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  if (found.empty()) return {word};
  std::sort(found.begin(), found.end());
  return found;
}

std::string ProcessCommandTail(int argc, char** argv) {
  std::string tail;
  for (const std::string& word : ProcessArguments(argc, argv)) {
    if (!tail.empty()) tail += ' ';
    tail += word;
  }
  return tail;
}

// One song at a time: the console's break handler guards a single temporary file
// (console_break_win32.cc), so no second worker's could be removed on Ctrl+C.
unsigned PrepareBatchWorkers() { return 1; }

void SetLastWordsOnEnding(const std::function<void()>* lastWords) { SetLastWords(lastWords); }

// A console event runs its handler on a thread the system starts for it, and that handler holds
// the lock every save takes: nothing is pending for this thread to wait for.
void AwaitAnEndingUnderWay() {}

std::string ManualReference(std::string_view lowerCaseName) {
  return "doc\\" + std::string(lowerCaseName) + ".txt";
}

void PrepareProcess() {
  // A drive without its medium is a "Disk not ready", not a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  InstallConsoleBreakHandler();
}

}  // namespace trackconv
