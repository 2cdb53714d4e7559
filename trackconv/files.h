#pragma once
// Opening and reading input files, and writing output files so that a failure loses nothing.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "trackconv/dos_name.h"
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
class OpenFile {
 public:
  explicit OpenFile(NativeFile number = -1) : number_(number) {}
  OpenFile(OpenFile&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  NativeFile get() const { return number_; }
  void Close(const SourcePlace& where);

 private:
  NativeFile number_;
};

/// Which file an open file is, whatever name or link it was reached by: device and inode on
/// POSIX, volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// An existing file opened for reading only. Closed by Close(), or quietly when destroyed.
class InputFile final : public ByteSource {
 public:
  InputFile(OpenFile descriptor, FileIdentity identity)
      : descriptor_(std::move(descriptor)), identity_(identity) {}

  std::size_t ReadSome(std::span<std::uint8_t> into) override;
  void Close(SourcePlace where = SourcePlace::Current()) { descriptor_.Close(where); }
  /// The file as it was when opened, so that the run's output can be told apart from it.
  FileIdentity identity() const { return identity_; }

 private:
  OpenFile descriptor_;
  FileIdentity identity_;
};

/// Opens a named file for reading. It is never created: a name that names no file (a link that
/// names nothing included) ends the run with "File not found", a directory with "Path/File
/// access error".
InputFile OpenInputFile(std::string_view dosName, SourcePlace where = SourcePlace::Current());

/// The files a conversion read, which its output must not replace.
struct RunInputs {
  std::array<FileIdentity, 2> files{};
  std::size_t count = 0;
  void Add(FileIdentity identity) {
    if (count < files.size()) files[count++] = identity;
  }
  bool Contains(FileIdentity identity) const;
};

/// The bytes of a record as declared, for reading it from a file.
template <class Record>
std::span<std::uint8_t> RecordBytes(Record& record) {
  static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof(Record)};
}

/// A source read ahead through a buffer of fixed size, so small reads cost few system calls
/// and memory stays the same whatever the file's length. The one buffered reader: modules read
/// it as records (RecordReader), the table byte by byte (the table reader).
template <std::size_t Capacity>
class ReadAhead {
 public:
  explicit ReadAhead(ByteSource& source)
      : source_(source), buffer_(std::make_unique<std::array<std::uint8_t, Capacity>>()) {}

  /// The bytes read and not yet taken.
  const std::uint8_t* Buffered() const { return buffer_->data() + position_; }
  std::size_t BufferedCount() const { return length_ - position_; }
  void Advance(std::size_t count) { position_ += count; }

  /// Once the buffered bytes are taken, reads up to `most` more; false at the end, after which
  /// nothing more is read, even from a source that goes on.
  bool Refill(std::size_t most = Capacity) {
    if (ended_ || most == 0) return false;
    position_ = 0;
    length_ = source_.ReadSome(std::span(*buffer_).first(std::min(Capacity, most)));
    ended_ = length_ == 0;
    return !ended_;
  }

  /// Ends the data after the first `count` buffered bytes.
  void EndAfter(std::size_t count) {
    length_ = position_ + count;
    ended_ = true;
  }

 private:
  ByteSource& source_;
  // On the heap: a small stack (ulimit -s 32) has no room for it.
  std::unique_ptr<std::array<std::uint8_t, Capacity>> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
};

/// Reads fixed-size records; once the source ends, every further byte reads as zero. Never
/// reads past `readLimit`, the most the format ever needs; the limit counts as the end.
class RecordReader {
 public:
  RecordReader(ByteSource& source, std::size_t readLimit) : ahead_(source), unread_(readLimit) {}
  /// Fills the record; returns how many of its bytes came from the source, the rest are zero.
  std::size_t Read(std::span<std::uint8_t> record);
  /// Lets the reader go `bytes` further than its limit, once the format says it needs more.
  void AllowMore(std::size_t bytes) { unread_ += bytes; }

 private:
  ReadAhead<32 * 1024> ahead_;
  std::size_t unread_;
};

/// What a save may replace, besides a device: an empty file (as mktemp leaves one), or a file
/// that starts with `leadingBytes`, the mark every file of its kind carries. Anything else
/// stands there for another reason and is kept: "File already exists".
struct ReplaceableFiles {
  std::span<const std::uint8_t> leadingBytes;
};

/// Writes the image as the whole content of the named file. A regular file is replaced in one
/// step: a temporary file beside it is written, given the earlier file's owner, mode, access
/// list and user attributes, flushed to the disk and renamed over it, and the directory is
/// flushed, so after a failure or a crash the name holds the earlier file or the new one, whole.
/// A link is followed where the system would follow it for this user. A device is written in
/// place; a pipe or socket, a file locked by another program, one of `inputs`, or a file that
/// is not `replaceable` is refused.
void WriteFileSafely(std::string_view dosName, std::span<const std::uint8_t> image,
                     const RunInputs& inputs, const ReplaceableFiles& replaceable,
                     SourcePlace where = SourcePlace::Current());

/// The operating system's side of the file layer: the few calls the rules in files.cc are made
/// of, defined in files_posix.cc and files_win32.cc. Each gives the system's own error code
/// (errno, or GetLastError on Windows), 0 for success, for the one error table to map.
namespace host_files {

enum class FileKind { kRegular, kDirectory, kDevice, kPipeOrSocket };

int CloseFile(NativeFile file);
/// Reads what is there (a pipe whose writer has gone reads as the end); retries interruptions.
int ReadSome(NativeFile file, std::span<std::uint8_t> into, std::size_t& got);
/// Writes some of the bytes; `written` 0 means the disk took nothing.
int WriteSome(NativeFile file, std::span<const std::uint8_t> bytes, std::size_t& written);
/// Opens a file for reading, waiting for a pipe's writer as cat does.
int OpenForReading(const std::string& path, NativeFile& file);
int Describe(NativeFile file, FileKind& kind, FileIdentity& identity);
/// Whether the code says that the file is not there.
bool MeansNotFound(int code);

/// Where an output goes: an open directory and an entry in it (POSIX), or the whole path with
/// no directory open (Windows).
struct OutputPlace {
  OpenFile directory;
  std::string name;
};

/// Finds the entry a looked-up output name stands for, following links as the system would
/// for this user (a link that names nothing stands for itself); `exists` tells whether there
/// is a file to replace.
int LocateOutput(const HostPath& target, OutputPlace& place, bool& exists);
/// Opens the existing output for writing, and for reading where allowed, without waiting (a
/// pipe with no reader is refused) and without following a link that took its place since it
/// was located. `file` may be open even where the code refuses it.
int OpenExistingOutput(const OutputPlace& place, NativeFile& file);
/// Reads the first bytes of an open file, from its start; `got` is less at its end. A file open
/// for writing only cannot be read: access refused.
int ReadStart(NativeFile file, std::span<std::uint8_t> into, std::size_t& got);
/// Whether another program holds a lock on any part of the file.
int TestForLocks(NativeFile file, bool& locked);
/// Makes writes to a device wait until they are taken.
int PrepareInPlaceWrite(NativeFile file);

/// The new file while it is written: its descriptor (-1 once closed) and the name drawn for it
/// beside the output. Where the system allows, it is made without a name (`unnamed`) and gets
/// one only when it takes the output's place, so a run killed outright leaves nothing behind.
struct TemporaryFile {
  NativeFile file = -1;
  std::string leaf;
  bool unnamed = false;
};

/// Creates the temporary file beside the output, named `temporary.leaf` only if no such entry
/// exists (`taken` tells it did), and has it removed should a signal or the console end the
/// run. A file that replaces another is private until it takes the earlier one's rights.
int CreateTemporary(const OutputPlace& place, bool replacing, TemporaryFile& temporary,
                    bool& taken);
/// Fills `bytes` from the system's random source.
int RandomBytes(std::span<std::uint8_t> bytes);
/// Gives the new file what the earlier one had: owner and group where allowed, exactly its
/// access list (none where it had none), the mode (after the last write, which would clear
/// set-ID bits) and user attributes.
int CarryOver(NativeFile earlier, NativeFile replacement);
/// Puts the file's data on the disk.
int Flush(NativeFile file);
/// Puts the flushed temporary file in the output's place, in one step; it may be closed on the
/// way. `taken`: the name drawn for it is another's, draw a new one and call again.
int PlaceTemporary(const OutputPlace& place, TemporaryFile& temporary, bool replacing,
                   bool& taken);
/// Puts the directory's new entry on the disk, through the directory or else the file system
/// the placed file is on.
int FlushDirectory(const OutputPlace& place, const TemporaryFile& placed);
/// Closes the temporary file if it is still open.
int CloseTemporary(TemporaryFile& temporary);
/// Removes the temporary file, closing it first if it is still open, quietly.
void RemoveTemporary(const OutputPlace& place, TemporaryFile& temporary);

}  // namespace host_files

}  // namespace trackconv
