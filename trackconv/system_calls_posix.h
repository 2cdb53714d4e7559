#pragma once
// The narrow seam between the file layer and the operating system. Every file-system call the
// programs make goes through here, and the random source of the temporary names, so tests can
// make any one of them fail.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

namespace trackconv {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int directory, const char* name, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*close)(int fd);
  int (*stat)(const char* path, struct stat* status);
  int (*fstat)(int fd, struct stat* status);
  int (*fstatat)(int directory, const char* name, struct stat* status, int flags);
  int (*fstatfs)(int fd, struct statfs* status);
  ssize_t (*readlinkat)(int directory, const char* name, char* buffer, size_t size);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*renameat)(int fromDirectory, const char* from, int toDirectory, const char* to);
  /// renameat2: with RENAME_NOREPLACE or RENAME_EXCHANGE, so that naming never replaces a file
  /// nobody checked.
  int (*renameat2)(int fromDirectory, const char* from, int toDirectory, const char* to,
                   unsigned flags);
  int (*linkat)(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
  int (*unlinkat)(int directory, const char* name, int flags);
  DIR* (*opendir)(const char* path);
  /// Lists a directory open as `fd`, which the listing then owns.
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
  int (*fsync)(int fd);
  int (*syncfs)(int fd);
  int (*flock)(int fd, int operation);
  /// fcntl(F_OFD_GETLK): the first lock that would conflict with `lock`, or F_UNLCK.
  int (*queryRecordLock)(int fd, struct flock* lock);
  /// fcntl(F_OFD_SETLK): takes the lock without waiting.
  int (*setRecordLock)(int fd, const struct flock* lock);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  ssize_t (*flistxattr)(int fd, char* names, size_t size);
  int (*fremovexattr)(int fd, const char* name);
  /// fcntl(F_GETFL) and fcntl(F_SETFL).
  int (*getStatusFlags)(int fd);
  int (*setStatusFlags)(int fd, int flags);
  ssize_t (*getrandom)(void* buffer, size_t size, unsigned flags);
  /// ioctl(FS_IOC_GETFLAGS): the file's attributes as chattr sets them (append-only, ...).
  int (*getInodeFlags)(int fd, int* flags);
};

/// The calls in use; the operating system's own unless a test has swapped some.
SystemCalls& ActiveSystemCalls();

/// The operating system's own calls.
const SystemCalls& HostSystemCalls();

}  // namespace trackconv
