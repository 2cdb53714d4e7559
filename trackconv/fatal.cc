/*
 * Carries a failure from the place it is raised to the text the user reads. RaiseFatalError pairs
 * an error number with a call site, made from the thread's current step and the caller's file and
 * line, and throws both as a FatalError. FormatFatalReport later turns that value into one line of
 * fixed form. The step is read at the throw, so EnterStep must run on the same thread before the
 * work it is to cover.
 */
#include "trackconv/fatal.h"

#include <algorithm>
#include <array>
#include <utility>

namespace trackconv {
namespace {

struct MessageEntry {
  std::uint8_t number;
  std::string_view text;
};

constexpr std::array kMessages{
    MessageEntry{kIllegalFunctionCall, "Illegal function call"},
    MessageEntry{kOverflow, "Overflow"},
    MessageEntry{kOutOfMemory, "Out of memory"},
    MessageEntry{kTypeMismatch, "Type mismatch"},
    MessageEntry{kDeviceTimeout, "Device timeout"},
    MessageEntry{kDeviceFault, "Device fault"},
    MessageEntry{kOutOfPaper, "Out of paper"},
    MessageEntry{kBadFileNameOrNumber, "Bad file name or number"},
    MessageEntry{kFileNotFound, "File not found"},
    MessageEntry{kDeviceIoError, "Device I/O error"},
    MessageEntry{kFileAlreadyExists, "File already exists"},
    MessageEntry{kDiskFull, "Disk full"},
    MessageEntry{kInputPastEndOfFile, "Input past end of file"},
    MessageEntry{kBadFileName, "Bad file name"},
    MessageEntry{kTooManyFiles, "Too many files"},
    MessageEntry{kDeviceUnavailable, "Device unavailable"},
    MessageEntry{kPermissionDenied, "Permission denied"},
    MessageEntry{kDiskNotReady, "Disk not ready"},
    MessageEntry{kDiskMediaError, "Disk-media error"},
    MessageEntry{kPathFileAccessError, "Path/File access error"},
    MessageEntry{kPathNotFound, "Path not found"},
    MessageEntry{kUnprintableError, "Unprintable error"},
};

constexpr std::string_view kProgramNameField = "        ";  // eight blanks

// Each thread's own: the songs of a batch are converted side by side.
thread_local RunStep currentStep = RunStep::kCommandLine;

// Highest digit first, leading zeros kept: 0x00FE is written as 00FE, so the address keeps its
// width.
void AppendHex4(FatalReportText& out, std::uint16_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.Append(kDigits.substr((value >> shift) & 0xF, 1));
  }
}

}  // namespace

std::string_view MessageFor(std::uint8_t number) {
  for (const MessageEntry& entry : kMessages) {
    if (entry.number == number) return entry.text;
  }
  return "Unprintable error";
}

void EnterStep(RunStep step) { currentStep = step; }

CallSite CallSiteOf(const SourcePlace& where) {
  // The file's base name, folded into 16 bits, keeps the number stable across build trees;
  // the line is added, so the places of one file stay apart.
  std::string_view file = where.file;
  if (const auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  for (const char c : file) {
    // Through unsigned char, so that a byte above 127 hashes alike whether plain char is signed or
    // not.
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  const auto fileNumber = static_cast<std::uint16_t>(hash ^ (hash >> 16));
  return CallSite{static_cast<std::uint16_t>(currentStep),
                  static_cast<std::uint16_t>(fileNumber + where.line)};
}

void RaiseFatalError(std::uint8_t number, SourcePlace where) {
  throw FatalError{number, CallSiteOf(where)};
}

// Text that does not fit is cut off silently: with 90 of the 96 bytes used, a ten-character text
// adds six. length_ thus never passes the array's size, which keeps the subtraction from wrapping.
void FatalReportText::Append(std::string_view text) {
  const std::size_t count = std::min(text.size(), bytes_.size() - length_);
  std::copy_n(text.begin(), count, bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += count;
}

FatalReportText FormatFatalReport(const FatalError& error, std::string_view programName) {
  // The cut to eight characters also keeps the padding's substr below in range: a start past the
  // field's end would throw std::out_of_range.
  const std::string_view name = programName.substr(0, kProgramNameField.size());
  FatalReportText report;
  report.Append("\r\n");
  report.Append(MessageFor(error.number));
  report.Append(" in module ");
  report.Append(name);
  report.Append(kProgramNameField.substr(name.size()));
  report.Append(" at address ");
  AppendHex4(report, error.site.segment);
  report.Append(":");
  AppendHex4(report, error.site.offset);
  report.Append("\r\n");
  return report;
}

}  // namespace trackconv
