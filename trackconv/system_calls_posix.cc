#include "trackconv/system_calls_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace trackconv {
namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenFileAt(int directory, const char* name, int flags, mode_t mode) {
  return ::openat(directory, name, flags, mode);
}

const SystemCalls kHostCalls{
    .open = OpenFile,
    .openat = OpenFileAt,
    .read = ::read,
    .write = ::write,
    .close = ::close,
    .stat = ::stat,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .readlinkat = ::readlinkat,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .renameat = ::renameat,
    .unlinkat = ::unlinkat,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
};

}  // namespace

const SystemCalls& HostSystemCalls() { return kHostCalls; }

SystemCalls& ActiveSystemCalls() {
  static SystemCalls active = kHostCalls;
  return active;
}

}  // namespace trackconv
