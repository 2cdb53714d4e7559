#pragma once
// Error numbers, their messages, and the one failure path every operation ends through.
//
// Every failure ends the run with one report line, "<message> in module <program>  at address
// SSSS:OOOO". The address says where the run failed, in two parts:
//   SSSS, the step the run was in: 3B81 the command line (and the start), 3B82 the TAB file,
//        3B83 the module, 3B84 the PRQ file. These four are documented for users and stay.
//   OOOO, the place within the step: the source file and line the failing operation was
//        called from (a SourcePlace, usually the caller's own by default argument). It tells
//        places apart; it is not promised to stay from one release to the next.
// conversion.cc says which step the run is in with EnterStep (the driver and the batch go back
// to the command line); the importers know nothing of steps.

#include <array>
#include <cstdint>
#include <string_view>

namespace trackconv {

/// The error numbers a run can end with; each doubles as the exit status.
enum ErrorNumber : std::uint8_t {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
};

/// The message text for an error number; numbers without an entry print "Unprintable error".
std::string_view MessageFor(std::uint8_t number);

/// Where in the program an operation was called from; as a default argument it names the
/// caller's line.
struct SourcePlace {
  const char* file;
  unsigned line;
  static constexpr SourcePlace Current(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

/// The steps of a run, as the report's first number names them.
enum class RunStep : std::uint16_t {
  kCommandLine = 0x3B81,
  kTable = 0x3B82,
  kModule = 0x3B83,
  kOutput = 0x3B84,
};

/// From now on failures are reported as failures of `step`; a run starts in kCommandLine.
void EnterStep(RunStep step);

/// Two 16-bit numbers that tell apart the places a failure can be raised from.
struct CallSite {
  std::uint16_t segment = 0;  ///< the step the run is in
  std::uint16_t offset = 0;   ///< the source file and line, folded into 16 bits
};

CallSite CallSiteOf(const SourcePlace& where);

/// A failure on its way from the failing operation to the program entry.
struct FatalError {
  std::uint8_t number;
  CallSite site;
};

/// Ends the current run with the given error; the program entry writes the report.
[[noreturn]] void RaiseFatalError(std::uint8_t number, SourcePlace where = SourcePlace::Current());

/// A report's text in storage of its own, so that even "Out of memory" is reported without
/// asking for memory.
class FatalReportText {
 public:
  void Append(std::string_view text);
  std::string_view view() const { return {bytes_.data(), length_}; }

 private:
  std::array<char, 96> bytes_{};
  std::size_t length_ = 0;
};

/// The report's text: a line end, the message, " in module ", the program name in an
/// eight-character field, " at address ", the call site as XXXX:XXXX, and a line end.
FatalReportText FormatFatalReport(const FatalError& error, std::string_view programName);

}  // namespace trackconv
