/*
 * Binds the table of system calls to the real Linux functions. The constant table stays as it is,
 * while callers work through a changeable copy of it in which single entries can be swapped.
 */
#include "trackconv/system_calls_posix.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace trackconv {
namespace {

// open, openat, fcntl and ioctl are variadic in C, so their addresses do not fit the table's fixed
// signatures; these wrappers give them one.
int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenFileAt(int directory, const char* name, int flags, mode_t mode) {
  return ::openat(directory, name, flags, mode);
}
// These locks belong to the open file description, not the process. The kernel wants l_pid to be 0
// on entry and writes its answer into the same struct.
int QueryRecordLock(int fd, struct flock* lock) { return ::fcntl(fd, F_OFD_GETLK, lock); }
int SetRecordLock(int fd, const struct flock* lock) { return ::fcntl(fd, F_OFD_SETLK, lock); }
int GetStatusFlags(int fd) { return ::fcntl(fd, F_GETFL); }
int GetInodeFlags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
int SetStatusFlags(int fd, int flags) { return ::fcntl(fd, F_SETFL, flags); }

// Entries must keep the struct's member order, and a member left out here would be a null pointer.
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
    .renameat2 = ::renameat2,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .opendir = ::opendir,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .fsync = ::fsync,
    .syncfs = ::syncfs,
    .flock = ::flock,
    .queryRecordLock = QueryRecordLock,
    .setRecordLock = SetRecordLock,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .flistxattr = ::flistxattr,
    .fremovexattr = ::fremovexattr,
    .getStatusFlags = GetStatusFlags,
    .setStatusFlags = SetStatusFlags,
    .getrandom = ::getrandom,
    .getInodeFlags = GetInodeFlags,
};

}  // namespace

const SystemCalls& HostSystemCalls() { return kHostCalls; }

SystemCalls& ActiveSystemCalls() {
  // Copied on the first call; later swaps last until undone and do not reach kHostCalls.
  static SystemCalls active = kHostCalls;
  return active;
}

}  // namespace trackconv
