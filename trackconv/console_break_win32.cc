// Ctrl+C, Ctrl+Break and closing the console: the temporary output file goes before the run
// ends.

#include "trackconv/console_break_win32.h"

namespace trackconv {
namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
enum class Guard { kNone, kOpen, kClosed };
Guard guard = Guard::kNone;
HANDLE guardedFile = INVALID_HANDLE_VALUE;
std::wstring guardedPath;
const std::function<void()>* lastWords = nullptr;

BOOL WINAPI EndOnConsoleEvent(DWORD) {
  AcquireSRWLockExclusive(&guardLock);
  RemoveArmedTemporaryFile();
  if (lastWords != nullptr) (*lastWords)();
  // The lock stays held: the run is ending, and nothing may place the file any more.
  return FALSE;  // the system's own handler then ends the process, as it would have
}

}  // namespace

void RemoveArmedTemporaryFile() {
  if (guard == Guard::kOpen) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(guardedFile, FileDispositionInfo, &dispose, sizeof dispose);
  } else if (guard == Guard::kClosed) {
    DeleteFileW(guardedPath.c_str());
  }
  guard = Guard::kNone;
}

void InstallConsoleBreakHandler() { SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE); }

EndingEventsHeld::EndingEventsHeld() { AcquireSRWLockExclusive(&guardLock); }
EndingEventsHeld::~EndingEventsHeld() { ReleaseSRWLockExclusive(&guardLock); }

void ArmTemporaryFileRemoval(HANDLE file, const std::wstring& path) {
  guardedPath = path;
  guardedFile = file;
  guard = Guard::kOpen;
}

void ArmClosedTemporaryFileRemoval() { guard = Guard::kClosed; }

void DisarmTemporaryFileRemoval() { guard = Guard::kNone; }

void SetLastWords(const std::function<void()>* words) {
  const EndingEventsHeld held;
  lastWords = words;
}

}  // namespace trackconv
