// Windows' error codes and the messages they must give.

#include <gtest/gtest.h>
#include <windows.h>

#include "trackconv/fatal.h"
#include "trackconv/file_errors.h"

namespace trackconv {
namespace {

// Runs a table of Windows codes through ErrorNumberForSystemError and then MessageFor, so a row
// passes only if the mapping and the message table agree. A code mapped to the wrong number shows
// up as the wrong text.
TEST(Win32Errors, EachCodeGivesItsMessage) {
  const struct {
    DWORD code;
    // Changes the result only for codes the mapping has no case for. ERROR_INVALID_PARAMETER is
    // such a code and stands in the table twice: kOpen leads to 75, "Path/File access error", and
    // kTransfer to 57, "Device I/O error".
    FileStep step;
    const char* message;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, FileStep::kOpen, "File not found"},
      {ERROR_PATH_NOT_FOUND, FileStep::kOpen, "Path not found"},
      {ERROR_ACCESS_DENIED, FileStep::kOpen, "Path/File access error"},
      {ERROR_SHARING_VIOLATION, FileStep::kOpen, "Permission denied"},
      {ERROR_LOCK_VIOLATION, FileStep::kTransfer, "Permission denied"},
      {ERROR_WRITE_PROTECT, FileStep::kTransfer, "Permission denied"},
      {1175, FileStep::kOpen, "Permission denied"},  // ReplaceFileW's own three
      {1176, FileStep::kOpen, "Permission denied"},
      {1177, FileStep::kOpen, "Permission denied"},
      {ERROR_NOT_READY, FileStep::kOpen, "Disk not ready"},
      {ERROR_UNRECOGNIZED_MEDIA, FileStep::kOpen, "Disk-media error"},
      {ERROR_CRC, FileStep::kTransfer, "Disk-media error"},
      {ERROR_DISK_FULL, FileStep::kTransfer, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, FileStep::kTransfer, "Disk full"},
      {1295, FileStep::kTransfer, "Disk full"},  // the disk quota is used up
      {ERROR_TOO_MANY_OPEN_FILES, FileStep::kOpen, "Too many files"},
      {ERROR_INVALID_NAME, FileStep::kOpen, "Bad file name"},
      {ERROR_FILENAME_EXCED_RANGE, FileStep::kOpen, "Bad file name"},
      {ERROR_INVALID_DRIVE, FileStep::kOpen, "Device unavailable"},
      {ERROR_DEV_NOT_EXIST, FileStep::kOpen, "Device unavailable"},
      {ERROR_WRITE_FAULT, FileStep::kTransfer, "Device fault"},
      {ERROR_OUT_OF_PAPER, FileStep::kTransfer, "Out of paper"},
      {ERROR_SEM_TIMEOUT, FileStep::kTransfer, "Device timeout"},
      {ERROR_NOT_ENOUGH_MEMORY, FileStep::kOpen, "Out of memory"},
      {ERROR_READ_FAULT, FileStep::kTransfer, "Device I/O error"},
      {ERROR_GEN_FAILURE, FileStep::kTransfer, "Device I/O error"},
      {ERROR_INVALID_PARAMETER, FileStep::kOpen, "Path/File access error"},  // anything else
      {ERROR_INVALID_PARAMETER, FileStep::kTransfer, "Device I/O error"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, each with
  // its code.
  for (const auto& c : cases) {
    // The cast is needed for the int parameter, which serves errno values as well; the codes in
    // the table are small enough to keep their value.
    EXPECT_EQ(MessageFor(ErrorNumberForSystemError(static_cast<int>(c.code), c.step)), c.message)
        << c.code;
  }
}

}  // namespace
}  // namespace trackconv
