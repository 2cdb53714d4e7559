#pragma once
// The console calls of the Windows console, in one place, so that tests can stand in for a
// console the machine running them may not have.

#include <windows.h>

#include <memory>

#include "trackconv/console.h"

namespace trackconv {

struct ConsoleCalls {
  BOOL(WINAPI* getConsoleMode)(HANDLE console, LPDWORD mode);
  BOOL(WINAPI* setConsoleMode)(HANDLE console, DWORD mode);
  BOOL(WINAPI* flushConsoleInputBuffer)(HANDLE console);
  BOOL(WINAPI* readConsoleInput)(HANDLE console, PINPUT_RECORD records, DWORD count, LPDWORD got);
  void(WINAPI* sleep)(DWORD milliseconds);
};

/// The calls in use; the system's own unless a test has swapped some.
ConsoleCalls& ActiveConsoleCalls();
/// The system's own calls.
const ConsoleCalls& HostConsoleCalls();

/// A console over the given standard input and output, through the active calls, as
/// ProcessConsole() is over the process's own.
std::unique_ptr<Console> MakeWindowsConsole(HANDLE input, HANDLE output);

}  // namespace trackconv
