#pragma once
// Opening and reading input files, and writing output files so that a failure loses nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "trackconv/fatal.h"

namespace trackconv {

/// Bytes read in order from the start; a read of 0 bytes means the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to into.size() bytes; returns how many arrived, 0 at the end.
  virtual std::size_t ReadSome(std::span<std::uint8_t> into) = 0;
};

/// A byte string in memory read as a source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
  std::size_t ReadSome(std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> rest_;
};

/// An open file of the operating system, kept as a number: a descriptor on POSIX, a HANDLE on
/// Windows; -1 is none on both.
using NativeFile = std::intptr_t;

/// Owns an open file of the operating system. Close() reports a failure to close; one still
/// open when destroyed (on the way out of a failed run) is closed quietly.
class FileDescriptor {
 public:
  explicit FileDescriptor(NativeFile number = -1) : number_(number) {}
  FileDescriptor(FileDescriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  NativeFile get() const { return number_; }
  void Close(const SourcePlace& where);

 private:
  NativeFile number_;
};

/// An existing file opened for reading only. Closed by Close(), or quietly when destroyed.
class InputFile final : public ByteSource {
 public:
  explicit InputFile(FileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

  std::size_t ReadSome(std::span<std::uint8_t> into) override;
  void Close(SourcePlace where = SourcePlace::Current()) { descriptor_.Close(where); }

 private:
  FileDescriptor descriptor_;
};

/// Opens a named file for reading. It is never created: a name that names no file ends the
/// run with "File not found", a directory with "Path/File access error".
InputFile OpenInputFile(std::string_view dosName, SourcePlace where = SourcePlace::Current());

/// The bytes of a record as declared, for reading it from a file.
template <class Record>
std::span<std::uint8_t> RecordBytes(Record& record) {
  static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof(Record)};
}

/// Reads fixed-size records; once the source ends, every further byte reads as zero. Reads
/// ahead in blocks, so small records cost few system calls, but never past `readLimit`, the
/// most the format ever needs; the limit counts as the end.
class RecordReader {
 public:
  RecordReader(ByteSource& source, std::size_t readLimit) : source_(source), unread_(readLimit) {}
  /// Fills the record; returns how many of its bytes came from the source, the rest are zero.
  std::size_t Read(std::span<std::uint8_t> record);
  /// Lets the reader go `bytes` further than its limit, once the format says it needs more.
  void AllowMore(std::size_t bytes) { unread_ += bytes; }

 private:
  ByteSource& source_;
  std::size_t unread_;
  std::array<std::uint8_t, 32 * 1024> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
};

/// Writes the image as the whole content of the named file. A regular file is replaced in one
/// step (a temporary file beside it, renamed over it, keeping its permission bits), so a
/// failed run leaves an earlier file as it was and no partial file behind. A device or pipe is
/// written in place.
void WriteFileSafely(std::string_view dosName, std::span<const std::uint8_t> image,
                     SourcePlace where = SourcePlace::Current());

}  // namespace trackconv
