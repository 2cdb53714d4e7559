/*
 * Supplies the errno version of the mapping that RaiseFileError in the header calls before it
 * throws.
 */
#include <cerrno>

#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"

namespace trackconv {

std::uint8_t ErrorNumberForSystemError(int err, FileStep step) {
  switch (err) {
    // A missing file gives "Path not found" here; OpenInputFile raises kFileNotFound itself, ahead
    // of this mapping, where MeansNotFound recognises the code.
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
    // On Linux this equals EAGAIN, so a separate case for that would be a duplicate label.
    case EWOULDBLOCK:  // a lock held by another program
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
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
      return step == FileStep::kOpen ? kPathFileAccessError : kDeviceIoError;
  }
}

}  // namespace trackconv
