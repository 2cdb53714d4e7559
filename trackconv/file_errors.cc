/*
 * Sorts errno values into the report's error numbers by what the user can be told: several codes
 * share one message, and a code without a case is decided by the step it was met in.
 */
#include "trackconv/file_errors.h"

#include <cerrno>

#include "trackconv/fatal.h"

namespace trackconv {

std::uint8_t ErrorNumberForErrno(int err, FileStep step) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    case EROFS:  // write-protected medium
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK:  // a lock held by another program
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    // EMFILE is the process's own limit and ENFILE the whole system's; the report does not tell
    // them apart.
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
      return kBadFileName;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case ENOMEDIUM:
      return kDiskNotReady;
    case EMEDIUMTYPE:
      return kDiskMediaError;
    case ETIMEDOUT:
      return kDeviceTimeout;
    case ENOMEM:
      return kOutOfMemory;
    case EIO:
      return kDeviceIoError;
    default:
      // EINVAL, for one, gives 75 while opening and 57 while moving bytes.
      return step == FileStep::kOpen ? kPathFileAccessError : kDeviceIoError;
  }
}

void RaiseFileError(int err, FileStep step, SourcePlace where) {
  RaiseFatalError(ErrorNumberForErrno(err, step), where);
}

}  // namespace trackconv
