#pragma once
// The narrow seam between the file layer and the operating system. Every file-system call the
// programs make goes through here, so tests can make any one of them fail.

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace trackconv {

#ifdef _WIN32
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
};
#else
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int directory, const char* name, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*close)(int fd);
  int (*stat)(const char* path, struct stat* status);
  int (*fstat)(int fd, struct stat* status);
  int (*fstatat)(int directory, const char* name, struct stat* status, int flags);
  ssize_t (*readlinkat)(int directory, const char* name, char* buffer, size_t size);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*renameat)(int fromDirectory, const char* from, int toDirectory, const char* to);
  int (*unlinkat)(int directory, const char* name, int flags);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
};
#endif

/// The calls in use; the operating system's own unless a test has swapped some.
SystemCalls& ActiveSystemCalls();

/// The operating system's own calls.
const SystemCalls& HostSystemCalls();

}  // namespace trackconv
