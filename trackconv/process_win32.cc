// The Windows side of process set-up: the command line as the system splits it, no dialogs for
// missing disks, and a console handler that removes the temporary output file.

#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include "trackconv/console_break_win32.h"
#include "trackconv/driver.h"
#include "trackconv/process.h"
#include "trackconv/wide_text_win32.h"

namespace trackconv {
namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
enum class Guard { kNone, kOpen, kClosed };
Guard guard = Guard::kNone;
HANDLE guardedFile = INVALID_HANDLE_VALUE;
std::wstring guardedPath;

BOOL WINAPI EndOnConsoleEvent(DWORD) {
  AcquireSRWLockExclusive(&guardLock);
  if (guard == Guard::kOpen) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(guardedFile, FileDispositionInfo, &dispose, sizeof dispose);
  } else if (guard == Guard::kClosed) {
    DeleteFileW(guardedPath.c_str());
  }
  guard = Guard::kNone;
  // The lock stays held: the run is ending, and nothing may place the file any more.
  return FALSE;  // the system's own handler then ends the process, as it would have
}

}  // namespace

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

void PrepareProcess() {
  // A drive without its medium is a "Disk not ready", not a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE);
}

TemporaryFileLock::TemporaryFileLock() { AcquireSRWLockExclusive(&guardLock); }
TemporaryFileLock::~TemporaryFileLock() { ReleaseSRWLockExclusive(&guardLock); }

void GuardOpenTemporaryFile(HANDLE file, const std::wstring& path) {
  guardedPath = path;
  guardedFile = file;
  guard = Guard::kOpen;
}

void GuardClosedTemporaryFile() { guard = Guard::kClosed; }

void ReleaseTemporaryFile() { guard = Guard::kNone; }

}  // namespace trackconv
