#pragma once
// Bytes read in order from a source, and the one buffered reader over them: what a module's or
// a table's reader needs, whatever the bytes come from (a file, memory, a fuzzer's input).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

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

/// The bytes of a record as declared, for reading it from a file.
template <class Record>
std::span<std::uint8_t> RecordBytes(Record& record) {
  static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof(Record)};
}

/// A source read ahead through a buffer of fixed size, so small reads cost few system calls
/// and memory stays the same whatever the source's length. The one buffered reader: modules read
/// it as records (RecordReader), the table byte by byte (the table reader).
template <std::size_t Capacity>
class ReadAhead {
 public:
  explicit ReadAhead(ByteSource& source)
      : source_(source),
        buffer_(std::make_unique_for_overwrite<std::array<std::uint8_t, Capacity>>()) {}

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
  // On the heap: a small stack (ulimit -s 32) has no room for it. Not cleared: only bytes read
  // into it are ever taken, and clearing it cost a batch as much as the table's whole reading.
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
  /// The bytes read ahead and not yet taken, for a reader of small records to take in larger
  /// pieces where they lie (TakeAhead); none before the first Read, none at the end.
  std::span<const std::uint8_t> Ahead() const {
    return {ahead_.Buffered(), ahead_.BufferedCount()};
  }
  /// Takes the first `count` bytes of Ahead's, as a Read of them would.
  void TakeAhead(std::size_t count) { ahead_.Advance(count); }

 private:
  ReadAhead<32 * 1024> ahead_;
  std::size_t unread_;
};

}  // namespace trackconv
