#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "trackconv/system_calls.h"

namespace trackconv {
namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const SystemCalls kHostCalls{
    .open = OpenFile,
    .read = ::read,
    .write = ::write,
    .close = ::close,
    .stat = ::stat,
    .fchmod = ::fchmod,
    .rename = ::rename,
    .unlink = ::unlink,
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
