#pragma once
// The narrow seam between the file layer and the operating system. Every file-system call the
// programs make goes through here, so tests can make any one of them fail.

#include <windows.h>

namespace trackconv {

struct SystemCalls {
  HANDLE(WINAPI* createFile)
  (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD flags, HANDLE model);
  BOOL(WINAPI* readFile)(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED);
  BOOL(WINAPI* writeFile)
  (HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED);
  BOOL(WINAPI* closeHandle)(HANDLE file);
  BOOL(WINAPI* getFileAttributesEx)(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID into);
  BOOL(WINAPI* replaceFile)
  (LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID, LPVOID);
  BOOL(WINAPI* moveFileEx)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* deleteFile)(LPCWSTR name);
  UINT(WINAPI* getDriveType)(LPCWSTR root);
  HANDLE(WINAPI* findFirstFile)(LPCWSTR name, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* findClose)(HANDLE search);
  DWORD(WINAPI* getFileType)(HANDLE file);
  BOOL(WINAPI* getFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION into);
  BOOL(WINAPI* lockFileEx)
  (HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED where);
  BOOL(WINAPI* unlockFileEx)
  (HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED where);
  BOOL(WINAPI* flushFileBuffers)(HANDLE file);
};

/// The calls in use; the operating system's own unless a test has swapped some.
SystemCalls& ActiveSystemCalls();

/// The operating system's own calls.
const SystemCalls& HostSystemCalls();

}  // namespace trackconv
