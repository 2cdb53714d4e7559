/*
 * Binds the table of system calls to the Win32 functions, in their wide-character forms where
 * names are passed. Callers get a changeable copy, and the constant table keeps the originals.
 */
#include "trackconv/system_calls_win32.h"

namespace trackconv {
namespace {

const SystemCalls kHostCalls{
    .createFile = CreateFileW,
    .readFile = ReadFile,
    .writeFile = WriteFile,
    .closeHandle = CloseHandle,
    .getFileAttributesEx = GetFileAttributesExW,
    .replaceFile = ReplaceFileW,
    .moveFileEx = MoveFileExW,
    .deleteFile = DeleteFileW,
    .getDriveType = GetDriveTypeW,
    .findFirstFile = FindFirstFileW,
    .findClose = FindClose,
    .getFileType = GetFileType,
    .getFileInformationByHandle = GetFileInformationByHandle,
    .lockFileEx = LockFileEx,
    .unlockFileEx = UnlockFileEx,
    .flushFileBuffers = FlushFileBuffers,
};

}  // namespace

const SystemCalls& HostSystemCalls() { return kHostCalls; }

// Returns the same copy on each call, so a swapped entry stays swapped until it is put back from
// HostSystemCalls.
SystemCalls& ActiveSystemCalls() {
  static SystemCalls active = kHostCalls;
  return active;
}

}  // namespace trackconv
