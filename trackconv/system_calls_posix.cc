#include "trackconv/system_calls_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace trackconv {
namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenFileAt(int directory, const char* name, int flags, mode_t mode) {
  return ::openat(directory, name, flags, mode);
}
int QueryRecordLock(int fd, struct flock* lock) { return ::fcntl(fd, F_OFD_GETLK, lock); }

const SystemCalls kHostCalls{
    .open = OpenFile,
    .openat = OpenFileAt,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .close = ::close,
    .stat = ::stat,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .fstatfs = ::fstatfs,
    .readlinkat = ::readlinkat,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .fsync = ::fsync,
    .flock = ::flock,
    .queryRecordLock = QueryRecordLock,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .flistxattr = ::flistxattr,
};

}  // namespace

const SystemCalls& HostSystemCalls() { return kHostCalls; }

SystemCalls& ActiveSystemCalls() {
  static SystemCalls active = kHostCalls;
  return active;
}

}  // namespace trackconv
