// How Windows' error codes (GetLastError) map onto the report's error numbers.

#include <windows.h>

#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"

#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L  // not in every SDK's headers
#endif

namespace trackconv {

std::uint8_t ErrorNumberForSystemError(int code, FileStep step) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_DIRECTORY:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kPathFileAccessError;
    case ERROR_SHARING_VIOLATION:  // another program holds the file open
    case ERROR_LOCK_VIOLATION:
    // ReplaceFileW could not set the earlier file aside or put the new one in its place: held
    // by another program.
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
    case ERROR_WRITE_PROTECT:
      return kPermissionDenied;
    case ERROR_NOT_READY:  // a drive without its medium
      return kDiskNotReady;
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_NOT_DOS_DISK:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
      return kDiskMediaError;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return kDiskFull;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyFiles;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return kBadFileName;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return kDeviceUnavailable;
    case ERROR_WRITE_FAULT:
      return kDeviceFault;
    case ERROR_OUT_OF_PAPER:
      return kOutOfPaper;
    case ERROR_SEM_TIMEOUT:
      return kDeviceTimeout;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kOutOfMemory;
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
      return kDeviceIoError;
    default:
      return step == FileStep::kOpen ? kPathFileAccessError : kDeviceIoError;
  }
}

}  // namespace trackconv
