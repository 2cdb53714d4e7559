#pragma once
// The narrow seam between the file layer and the operating system. Every file-system call the
// programs make goes through here, so tests can make any one of them fail.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace trackconv {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*close)(int fd);
  int (*stat)(const char* path, struct stat* status);
  int (*fchmod)(int fd, mode_t mode);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
};

/// The calls in use; the operating system's own unless a test has swapped some.
SystemCalls& ActiveSystemCalls();

/// The operating system's own calls.
const SystemCalls& HostSystemCalls();

}  // namespace trackconv
