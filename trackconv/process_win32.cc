// The Windows side of process set-up: the command line as the system splits it, no dialogs for
// missing disks, and the console handler that removes the temporary output file.

#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include "trackconv/console_break_win32.h"
#include "trackconv/command_tail.h"
#include "trackconv/process.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv {

std::string ProcessCommandTail(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return JoinArguments(argc, argv);
  std::string tail;
  for (int i = 1; i < count; ++i) {
    if (i > 1) tail += ' ';
    tail += Utf8FromWide(words[i]);
  }
  LocalFree(words);
  return tail;
}

std::string ManualReference(std::string_view lowerCaseName) {
  return "doc\\" + std::string(lowerCaseName) + ".txt";
}

void PrepareProcess() {
  // A drive without its medium is a "Disk not ready", not a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  InstallConsoleBreakHandler();
}

}  // namespace trackconv
