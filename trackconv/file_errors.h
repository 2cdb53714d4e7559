#pragma once
// How the operating system's error codes map onto the report's error numbers.

#include <cstdint>

#include "trackconv/fatal.h"

namespace trackconv {

/// Opening (or looking up, or creating) a file, versus moving bytes to or from an open one.
enum class FileStep { kOpen, kTransfer };

/// The error number for the operating system's error code (errno, or on Windows the code of
/// GetLastError) met during the given step.
std::uint8_t ErrorNumberForSystemError(int code, FileStep step);

/// Ends the run with the error number that the system's error code maps to.
[[noreturn]] inline void RaiseFileError(int code, FileStep step,
                                        SourcePlace where = SourcePlace::Current()) {
  RaiseFatalError(ErrorNumberForSystemError(code, step), where);
}

}  // namespace trackconv
